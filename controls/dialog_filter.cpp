#include "controls/dialog_filter.h"

#include <QString>

namespace vorrelind {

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

}  // namespace vorrelind
