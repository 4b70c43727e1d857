#include "controls/dialog_filter.h"

#include <QString>

#include "imaging/file_format.h"
#include "imaging/picture_formats.h"

namespace vorrelind {
namespace {

// Each family of picture files, with every extension TPicture reads it by.
struct PictureFamily {
  QString description;
  QStringList extensions;
};

QList<PictureFamily> pictureFamilies() {
  QList<PictureFamily> families;
  for (const FileFormat format : pictureFormats()) {
    QStringList extensions;
    for (const std::string_view extension : format->extensions)
      extensions << QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
    families.append({QString::fromLatin1(format->familyName.data(),
                                         static_cast<qsizetype>(format->familyName.size())),
                     extensions});
  }
  families.append({QStringLiteral("Icons"), {QStringLiteral("ico")}});
  families.append({QStringLiteral("Metafiles"), {QStringLiteral("wmf"), QStringLiteral("emf")}});
  return families;
}

// "Description (*.a *.b)"; Qt matches the patterns without regard to case.
QString nameFilter(const QString& description, const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
  return description + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

}  // namespace

QStringList qtNameFilters(std::string_view filter) {
  QStringList result;
  if (filter.empty()) return result;
  const QStringList parts =
      QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(u'|');
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QStringLiteral("*");
    patterns.replace(u';', u' ');
    patterns = patterns.simplified();
    if (patterns.isEmpty()) patterns = QStringLiteral("*");
    const QString suffix = u'(' + patterns + u')';
    if (description.endsWith(suffix)) {
      result << description;
    } else if (description.isEmpty()) {
      result << suffix;
    } else {
      result << description + u' ' + suffix;
    }
  }
  return result;
}

QStringList pictureNameFilters() {
  const QList<PictureFamily> families = pictureFamilies();
  QStringList all;
  for (const PictureFamily& family : families) all << family.extensions;
  QStringList result{nameFilter(QStringLiteral("All pictures"), all)};
  for (const PictureFamily& family : families)
    result << nameFilter(family.description, family.extensions);
  return result;
}

QStringList pictureDialogFilters(std::string_view filter) {
  QStringList result = qtNameFilters(filter);
  for (const QString& picture : pictureNameFilters()) {
    if (!result.contains(picture)) result << picture;
  }
  return result;
}

}  // namespace vorrelind
