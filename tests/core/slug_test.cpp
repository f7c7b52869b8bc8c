#include "quor/utils/slug.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

TEST(Slug, MakesLowerCaseAsciiWithSingleDashes) {
  struct Case {
    const char* text;
    const char* slug;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"Acme Corp.", "acme-corp"},
           {"  --Team   Alpha__2025--  ", "team-alpha-2025"},
           {"already-a-slug", "already-a-slug"},
           {"a.b", "a-b"},
           {"", ""},
           {" -_/ .", ""},
           {"Crème Brûlée", "creme-brulee"},
           // Decomposed accents (as in NFD file names) give the same slug.
           {"Cre\u0300me Bru\u0302le\u0301e", "creme-brulee"},
           {"Straße", "strasse"},
           {"Ærøskøbing", "aeroskobing"},
           {"Ελληνικά", "ellenika"},
           {"Москва 2025", "moskva-2025"},
           {"x😀y", "x-y"},  // no transliteration: a separator
           {"😀", ""},
       }) {
    EXPECT_EQ(slugify(c.text), c.slug) << c.text;
  }
}

}  // namespace
}  // namespace quor
