// The live page's texts: whatever a program, camera or path is named, the page shows it
// as text, and a status line stays one event.
#include <gtest/gtest.h>

#include <string>

#include "live_page.h"

namespace {

// The &amp;amp; row shows that text which already looks escaped is escaped again, and the UTF-8
// row that bytes above ASCII pass unchanged.
TEST(LivePage, EveryTextIsEscapedAsHtml) {
  const struct {
    std::string text, html;
  } rows[] = {
      {"movecam", "movecam"}, {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a\"b", "a&quot;b"},   {"it's", "it&#39;s"},
      {"&amp;", "&amp;amp;"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(board::html_escaped(row.text), row.html);
    const std::string page = board::live_page(row.text, {{"/s", row.text + ": HDMI picture"}}, row.text);
    // The colon matters: a bare "&amp;" would be found inside its own escaped form "&amp;amp;",
    // but "&amp;:" is not. Rows that need no escaping must be found at the same place in both
    // forms.
    EXPECT_EQ(page.find(row.text + ":"),
              row.text == row.html ? page.find(row.html + ":") : std::string::npos);
    EXPECT_NE(page.find("<title>" + row.html + ": live view</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("alt=\"" + row.html + ": HDMI picture\""), std::string::npos) << page;
    EXPECT_NE(page.find("title=\"" + row.html + ": HDMI picture\""), std::string::npos) << page;
    EXPECT_NE(page.find("<div id=\"status\">" + row.html + "</div>"), std::string::npos) << page;
  }
}

TEST(LivePage, AStatusLineStaysOneEventLine) {
  // Each control byte becomes its own U+FFFD, so "\r\n\n" gives three. The literals are split
  // because a following b or d would extend the \xBD escape, and the explicit length 3 keeps the
  // NUL.
  const struct {
    std::string text, line;
  } rows[] = {
      {"frame 3", "frame 3"},
      {"a\nb",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\r\n\ndata: x",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "data: x"},
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"caf\xC3\xA9 \xC2\xB7", "caf\xC3\xA9 \xC2\xB7"},
  };
  for (const auto &row : rows) EXPECT_EQ(board::event_line(row.text), row.line);
}

}  // namespace
