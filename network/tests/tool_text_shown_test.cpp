// What a tool's failure line shows of its command line and its error output: never the password
// of a URL it was given, in whatever form or piece the tool repeats it.
#include "network/src/tool_text_shown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanbrel::network {
namespace {

TEST(ToolFailureText, TheCommandLineShowsUrlsWithoutTheirPasswords) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;
  };
  const Case cases[] = {
      {{"-i", "http://alice:s3cret-word@example.com:8080/clip.ts?x=1"},
       "ffprobe -i http://alice:***@example.com:8080/clip.ts?x=1"},
      // The last '@' of the authority ends the password; its first ':' starts it.
      {{"https://alice:p@ss:wo@rd@host/a@b.ts"}, "ffprobe https://alice:***@host/a@b.ts"},
      // A URL inside a path, as a conversion's input may be; a port is no password.
      {{"file:/data/http://bob:pw@host/clip.mp4", "http://host:8080/a@b"},
       "ffprobe file:/data/http://bob:***@host/clip.mp4 http://host:8080/a@b"},
      // Only the argument's own password: other arguments show as given, controls escaped,
      // though they hold the password's words.
      {{"http://alice:hunter22@host/x", "--note=hunter22\n"},
       "ffprobe http://alice:***@host/x --note=hunter22\\n"},
      {{"-protocol_whitelist", "file,http,https", "-i", "http://reader:http@host/clip.ts",
        "-referer", "http://host:8080/http@b?u=x:y@z#http:w@v"},
       "ffprobe -protocol_whitelist file,http,https -i http://reader:***@host/clip.ts -referer "
       "http://host:8080/http@b?u=x:y@z#http:w@v"},
      {{"-y", "a b", "no://user@host", "plain:text"}, "ffprobe -y a b no://user@host plain:text"},
      // What the URL parser reads as a password, though no "://" precedes it.
      {{"http:alice:SECRETPW@host/x", "--note=SECRETPW"},
       "ffprobe http:alice:***@host/x --note=SECRETPW"},
      // A password written raw, which no URL parser reads: it ends at the last '@' of the
      // argument, the one before the host. Ordinary URLs with an '@' past their authority keep it.
      {{"http://reader:p#ss@host/clip.ts", "http://reader:p?ss@host/clip.ts"},
       "ffprobe http://reader:***@host/clip.ts http://reader:***@host/clip.ts"},
      {{"http://reader:p/s@s:x@host/clip.ts", "ftp://:a?b#c/d@[::1]:21/clip.ts"},
       "ffprobe http://reader:***@host/clip.ts ftp://:***@[::1]:21/clip.ts"},
      {{"http://[::1]:8080/a@b", "http://host:/a@b", "file://C:/a:b@c", "http://h:8\t0/a:b@c"},
       "ffprobe http://[::1]:8080/a@b http://host:/a@b file://C:/a:b@c http://h:8\\t0/a:b@c"},
      // A password written raw that begins with digits: no port where the parser reads none,
      // past 65535 or with no host before the last ':', nor before a '#' an '@' follows. A port
      // it reads before a path or a query ends no password.
      {{"http://admin:123456/pw@host/live.ts", "http://admin:1:2/pw@host/live.ts",
        "http://admin:12#34@host/live.ts"},
       "ffprobe http://admin:***@host/live.ts http://admin:***@host/live.ts "
       "http://admin:***@host/live.ts"},
      {{"http://h:0065535/a@b", "http://[::1]:65535/a#b@c"},
       "ffprobe http://h:0065535/a@b http://[::1]:65535/a#b@c"},
      {{"http:\\\\alice:SECRETPW@host\\x"}, "ffprobe http:\\\\alice:***@host\\x"},
      // A tool's URL reader need not take a backslash for a slash, so it ends no password.
      {{"http://alice:pass\\word@host/x"}, "ffprobe http://alice:***@host/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_command_shown("ffprobe", c.arguments), c.shown);
}

TEST(ToolFailureText, TheErrorOutputHidesEveryFormAndPieceOfAnArgumentsPassword) {
  struct Case {
    std::string url;     // the argument
    std::string output;  // what the tool said
    std::string shown;
  };
  const Case cases[] = {
      // As given, decoded and encoded, inside a URL or not, and in pieces.
      {"http://alice:p%40ss%2Fw0rd%3F%23@host/clip.ts",
       "http://alice:p%40ss%2Fw0rd%3F%23@host/clip.ts: 404\nuser alice, password p@ss/w0rd?#\n"
       "tried host with ss%2Fw0 and w0rd?\n",
       "http://alice:***@host/clip.ts: 404\nuser alice, password ***\ntried host with *** and "
       "***\n"},
      // The tool decoded the URL, so the scan ends its authority at the decoded '/'.
      {"http://alice:p%40ss%2Fw0rd@host/clip.ts", "Opening http://alice:p@ss/w0rd@host/clip.ts\n",
       "Opening http://alice:***@host/clip.ts\n"},
      // A short password is hidden where it stands in user-info, not in ordinary words.
      {"http://al:pw@host/clip.ts", "al:pw@host: pw is wrong, http://x:y@other/ too\n",
       "al:***@host: pw is wrong, http://x:***@other/ too\n"},
      // A space or tab in the password, as the tool got it.
      {"http://alice:open sesame\t1@host/", "auth 'open sesame\t1' and 'opensesame1' refused",
       "auth '***' and '***' refused"},
      // A URL of the output's own: a tab or a backslash does not end its password, and a "://"
      // just where an authority ends starts another.
      {"/data/clip.mp4", "redirect to http://bob:se\tcr\\et@other/ failed",
       "redirect to http://bob:***@other/ failed"},
      {"/data/clip.mp4", "at http://h:8080://bob:pw@other/\n",
       "at http://h:8080://bob:***@other/\n"},
      // A password written raw with a '#', '?', '/' or '@', in the argument and in a URL of the
      // output's own, which ends at a space or a quote.
      {"http://reader:p#ss@host/clip.ts",
       "Error opening input http://reader:p#ss@host/clip.ts: 404",
       "Error opening input http://reader:***@host/clip.ts: 404"},
      {"http://reader:s/c?r@t@host/clip.ts", "'http://reader:s/c?r@t@host/clip.ts': 404",
       "'http://reader:***@host/clip.ts': 404"},
      {"/data/clip.mp4", "redirect to http://bob:p?s#s@other/x, see http://h:x/y and a@b",
       "redirect to http://bob:***@other/x, see http://h:x/y and a@b"},
      {"http://admin:123456/pw@host/live.ts",
       "Error opening input http://admin:123456/pw@host/live.ts: 404",
       "Error opening input http://admin:***@host/live.ts: 404"},
      // Nothing to hide: the output is left as it is, its lines kept.
      {"/data/clip.mp4", "line one\n\tline two\r\n", "line one\n\tline two\r\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> arguments = {"-i", c.url};
    EXPECT_EQ(tool_output_shown(c.output, arguments), c.shown) << c.url;
  }
}

}  // namespace
}  // namespace zanbrel::network
