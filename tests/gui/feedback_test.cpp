// The feedback link check: only URLs of allowed schemes are handed to the desktop.
#include "ui/feedback.h"

#include <gtest/gtest.h>

namespace sorvanel {
namespace {

// The schemes in extra add to the built-in ones and are matched after trimming and without regard
// to case, as the " TENCENT " row shows. The link is trimmed too, but a blank inside its host
// refuses it, and an empty link fails whatever the extra schemes are.
TEST(CheckedFeedbackUrl, AcceptsOnlyWellFormedLinksOfAllowedSchemes) {
  const struct {
    const char* link;
    QStringList extra;
    bool allowed;
  } cases[] = {
      {"mailto:feedback@sorvanel.invalid", {}, true},
      {"https://example.org/feedback?from=app", {}, true},
      {"HTTP://EXAMPLE.ORG/", {}, true},
      {"  https://example.org/  ", {}, true},
      {"http://", {}, false},  // no host
      {"mailto:", {}, false},  // no address
      {"javascript:alert(1)", {}, false},
      {"file:///etc/passwd", {}, false},
      {"tencent://message/?uin=1", {}, false},
      {"tencent://message/?uin=1", {"tencent"}, true},
      {"tencent://message/?uin=1", {" TENCENT "}, true},
      {"/relative/path", {}, false},
      {"not a link", {}, false},
      {"https://exa mple.org/", {}, false},
      {"", {"mailto"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(CheckedFeedbackUrl(QString::fromUtf8(c.link), c.extra).has_value(), c.allowed);
  }
}

// The build gives no link unless it is told one, and a link it is told must pass.
TEST(CheckedFeedbackUrl, TheDefaultLinkOfTheBuildIsNoneOrPasses) {
  const QString link = ConfiguredFeedbackLink();
  EXPECT_FALSE(link.contains(QStringLiteral(".invalid")));
  if (!link.isEmpty()) {
    EXPECT_TRUE(CheckedFeedbackUrl(link, ConfiguredFeedbackSchemes()));
  }
}

}  // namespace
}  // namespace sorvanel
