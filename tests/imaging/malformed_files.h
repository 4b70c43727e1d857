#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/errors.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind::testing_util {

// A malformed file, made from a good one by one change, and the reason its error must give.
struct Malformed {
  const char* name;
  fixtures::Bytes file;
  const char* reason;
};

// Every file is refused with InvalidImage("<fileName> is not a valid <kind>: ...") naming its
// reason. decode(bytes, fileName) is the reader under test.
template <class Decode>
void expectEachRefused(const std::vector<Malformed>& files, const std::string& fileName,
                       const std::string& kind, Decode decode) {
  for (const Malformed& row : files) {
    try {
      decode(row.file, fileName);
      ADD_FAILURE() << row.name << ": accepted";
    } catch (const InvalidImage& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(fileName + " is not a valid " + kind + ": ", 0), 0u)
          << row.name << ": " << message;
      EXPECT_NE(message.find(row.reason), std::string::npos) << row.name << ": " << message;
    }
  }
}

}  // namespace vorrelind::testing_util
