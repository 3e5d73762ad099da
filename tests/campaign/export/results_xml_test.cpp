/*
 * Builds campaign results by hand, renders them as JUnit XML in both property layouts and checks
 * the text. Small builders feed one another: one makes a single condition, the next a campaign of
 * three, the last adds a noted condition full of awkward characters. Some tests compare whole
 * documents, others search for a fragment whose ends pin down where it stands. A small XML reader
 * written here judges the output independently of the expected texts, and has a test of its own,
 * since the other tests rely on its verdict.
 */
#include "campaign/export/results_xml.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/utf8.h"

namespace jbmcheck::campaign {
namespace {

// Builds a condition whose status, numbers, verdicts and result line agree with one another. Any
// outcome other than passed gets the failing numbers, an error too, so a caller that wants an
// error without a measurement resets the numbers afterwards. Labels, notes and seconds are left
// for the caller to set.
ConditionResult finished(std::size_t position, const std::string& name, Outcome outcome) {
  ConditionResult condition;
  condition.position = position;
  condition.name = name;
  condition.outcome = outcome;
  condition.status = outcome == Outcome::passed ? "0" : "1";
  CheckerNumbers numbers;
  // 24.25 lies exactly between two texts of one decimal; the expected result lines hold 24.2, so
  // the rounding is checked as well.
  numbers.reserve = outcome == Outcome::passed ? 24.25 : -109.4;
  numbers.jicoRate = 0.1;
  numbers.inserted = 1;
  numbers.removed = 2;
  numbers.late = 3;
  numbers.delayVerdict = outcome == Outcome::passed ? "passed" : "FAILED";
  numbers.jicoVerdict = "passed";
  condition.numbers = numbers;
  // The line is put together with the campaign's own number formatting, while the expected
  // documents spell the digits out, so a change of format shows there.
  condition.resultLine = "p.txt;1;n.txt;48;j.txt;" + reserveText(numbers.reserve) + ";" +
                         jicoRateText(numbers.jicoRate) +
                         (outcome == Outcome::passed ? ";1" : ";0");
  condition.arguments = {"p.txt", "1", "n.txt", "48", "j.txt"};
  return condition;
}

// A campaign of a passed, a failed and an unchecked condition, merged from
// two of its four shards.
CampaignResults threeConditions() {
  CampaignResults results;
  results.labelNames = {"mode", "bit rate"};
  results.conditions = {finished(0, "passes", Outcome::passed),
                        finished(4, "fails delay", Outcome::failed)};
  results.conditions[0].labels = {"adaptive", "13.2"};
  // The three times are exact in binary and add up to 1.8125. The suites must show 1.812 and the
  // second case 1.062 for its 1.0625, so a tie at the third decimal goes to the even digit.
  results.conditions[0].seconds = 0.25;
  results.conditions[1].labels = {"deep", ""};
  results.conditions[1].seconds = 1.0625;
  results.conditions[1].notes = {{NoteKind::sidSize, "no SID frames of 48 bits"}};
  // No numbers and no result line are set, as for a checker that ended before it measured
  // anything. The renderer must then leave out the result line, or leave it empty, depending on
  // the layout.
  ConditionResult broken;
  broken.position = 5;
  broken.name = "broken";
  broken.labels = {"empty", "24.4"};
  broken.arguments = {"b/p.txt", "1", "b/n.txt", "sizes.txt", "b/j.txt"};
  broken.outcome = Outcome::error;
  broken.status = "255";
  broken.message = "jbmTraceFile not valid, contains too few entries";
  broken.seconds = 0.5;
  broken.diagnosticsError = "cannot read the JBM trace b/j.txt";
  results.conditions.push_back(broken);
  results.startTime = "2026-12-22T08:02:24Z";
  results.commandLine = "--merge -o report shard0 shard3";
  results.campaignVersion = "1.2.0";
  results.checkerVersion = "1.2.0";
  results.checkerPath = "./build/jbmcheck";
  results.checkerSha256 = std::string(64, 'a');
  results.shardIndex = 0;
  results.shardCount = 4;
  // More than the three conditions held here: the count of the conditions file and the suite's
  // count of tests are separate values, and the expected document shows 7 and 3.
  results.conditionsInFile = 7;
  results.conditionsSha256 = std::string(64, 'c');
  results.partial = true;
  results.missingShards = {1, 2};
  return results;
}

// `xml` without its elements `name`, each with the line end after it.
std::string without(std::string xml, const std::string& name) {
  // Matches only a tag without attributes. Each such tag needs its closing tag further on,
  // followed by a line end, because the length to erase is worked out from where that is found.
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">\n";
  // After an erase the search goes on from the same place, where the text behind the removed
  // element now begins, so two elements in a row are both removed.
  for (std::size_t at = 0; (at = xml.find(open)) != std::string::npos;) {
    xml.erase(at, xml.find(close, at) + close.size() - at);
  }
  return xml;
}

// --junit-properties=testcase: each test case's properties in a
// <properties> of its own, byte for byte as the earlier files had them.
TEST(RenderResultsXml, WritesOneTestcasePerConditionWithItsResultAndProperties) {
  // Shows several rules at once: the dot of 13.2 becomes an underscore in the class name, where
  // dots separate levels, and an empty label becomes a lone underscore. The lines of a failure are
  // joined with semicolons in its message attribute but stand apart in its text. The broken
  // condition has no system-out, having no result line.
  const std::string expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="jbmcheck-campaign" tests="3" failures="1" errors="1" time="1.812">
<testsuite name="jbmcheck-campaign" tests="3" failures="1" errors="1" skipped="0" time="1.812" timestamp="2026-12-22T08:02:24Z">
<properties>
<property name="campaign.version" value="1.2.0"/>
<property name="campaign.commandLine" value="--merge -o report shard0 shard3"/>
<property name="checker.path" value="./build/jbmcheck"/>
<property name="checker.version" value="1.2.0"/>
<property name="checker.sha256" value="aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"/>
<property name="shard" value="0/4"/>
<property name="conditions.count" value="7"/>
<property name="conditions.sha256" value="cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"/>
<property name="partial" value="true"/>
<property name="partial.missingShards" value="1, 2"/>
</properties>
<testcase classname="jbmcheck.adaptive.13_2" name="passes" time="0.250">
<properties>
<property name="label.mode" value="adaptive"/>
<property name="label.bit rate" value="13.2"/>
<property name="argument.profile" value="p.txt"/>
<property name="argument.framesPerPacket" value="1"/>
<property name="argument.netsim" value="n.txt"/>
<property name="argument.sid" value="48"/>
<property name="argument.jbm" value="j.txt"/>
</properties>
<system-out>p.txt;1;n.txt;48;j.txt;24.2;0.100000;1</system-out>
</testcase>
<testcase classname="jbmcheck.deep._" name="fails delay" time="1.062">
<properties>
<property name="label.mode" value="deep"/>
<property name="label.bit rate" value=""/>
<property name="argument.profile" value="p.txt"/>
<property name="argument.framesPerPacket" value="1"/>
<property name="argument.netsim" value="n.txt"/>
<property name="argument.sid" value="48"/>
<property name="argument.jbm" value="j.txt"/>
<property name="note.sid-size" value="no SID frames of 48 bits"/>
</properties>
<failure message="delay criterion FAILED: reserve -109.4 ms; JICO criterion passed: JICO rate 0.100000 %; JICO operations: inserted 1.0, removed 2.0, late 3" type="criterion">delay criterion FAILED: reserve -109.4 ms
JICO criterion passed: JICO rate 0.100000 %
JICO operations: inserted 1.0, removed 2.0, late 3
</failure>
<system-out>p.txt;1;n.txt;48;j.txt;-109.4;0.100000;0</system-out>
</testcase>
<testcase classname="jbmcheck.empty.24_4" name="broken" time="0.500">
<properties>
<property name="label.mode" value="empty"/>
<property name="label.bit rate" value="24.4"/>
<property name="argument.profile" value="b/p.txt"/>
<property name="argument.framesPerPacket" value="1"/>
<property name="argument.netsim" value="b/n.txt"/>
<property name="argument.sid" value="sizes.txt"/>
<property name="argument.jbm" value="b/j.txt"/>
</properties>
<error message="255: jbmTraceFile not valid, contains too few entries" type="error">255: jbmTraceFile not valid, contains too few entries
</error>
<system-err>Diagnostics: cannot read the JBM trace b/j.txt</system-err>
</testcase>
</testsuite>
</testsuites>
)";
  EXPECT_EQ(renderResultsXml(threeConditions(), JunitProperties::testcase), expected);
}

// By default a test case holds what the common JUnit schema lets it hold:
// its properties are lines of its <system-out>, after the result line, the
// first line even where the checker printed none.
TEST(RenderResultsXml, WritesEachPropertyAsALineOfSystemOutAfterTheResultLine) {
  const std::string xml = renderResultsXml(threeConditions(), JunitProperties::systemOut);
  // The suite keeps a properties element of its own, which begins with campaign.version. Only one
  // that begins with a label would belong to a test case, hence the longer search text.
  EXPECT_EQ(xml.find("<properties>\n<property name=\"label."), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<testcase classname="jbmcheck.adaptive.13_2" name="passes" time="0.250">
<system-out>p.txt;1;n.txt;48;j.txt;24.2;0.100000;1
label.mode=adaptive
label.bit rate=13.2
argument.profile=p.txt
argument.framesPerPacket=1
argument.netsim=n.txt
argument.sid=48
argument.jbm=j.txt</system-out>
</testcase>
)"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(argument.jbm=j.txt
note.sid-size=no SID frames of 48 bits</system-out>
)"),
            std::string::npos);
  // The line end straight after the opening tag is the empty first line that stands for the
  // missing result line; without it a reader would take the first label for the result.
  EXPECT_NE(xml.find(R"(</error>
<system-out>
label.mode=empty
label.bit rate=24.4
argument.profile=b/p.txt
argument.framesPerPacket=1
argument.netsim=b/n.txt
argument.sid=sizes.txt
argument.jbm=b/j.txt</system-out>
<system-err>Diagnostics: cannot read the JBM trace b/j.txt</system-err>
</testcase>
)"),
            std::string::npos);
  // All else as in the earlier layout.
  const std::string earlier = renderResultsXml(threeConditions(), JunitProperties::testcase);
  // Properties and system-out are the two places where the layouts differ. With both removed from
  // both documents the rest must be equal byte for byte, the suite's counts, failures and errors
  // included.
  EXPECT_EQ(without(without(xml, "properties"), "system-out"),
            without(without(earlier, "properties"), "system-out"));
}

// threeConditions and a noted condition whose name, labels and notes hold
// what a reader must not take for markup, for a line of its own or for the
// end of a key, under a label name that holds '='.
CampaignResults everyKindOfCondition() {
  CampaignResults results = threeConditions();
  results.labelNames[1] = "bit=rate";
  // The name holds the end mark of a CDATA section, both kinds of quote, a tab, a control
  // character and a byte that is not UTF-8. It is built as passed, so the numbers are good ones,
  // and only then made noted.
  ConditionResult noted = finished(6, "noted ]]> \"q\" 'a'\t\x01\xff", Outcome::passed);
  noted.outcome = Outcome::noted;
  noted.labels = {"a=b\nc", "<&>"};
  noted.arguments.jbm = "j=1.txt";
  noted.notes = {{NoteKind::jbmCoverage, "spans 50.0 %\nof it"}, {NoteKind::sidSize, "<none>"}};
  noted.seconds = 2.0;
  results.conditions.push_back(noted);
  // The kind listed here is the one the strict run allows, so of the two notes only the coverage
  // note counts towards the error.
  results.strictNotes = StrictNotes({NoteKind::sidSize});
  return results;
}

// Both layouts are kept as whole files for the same four conditions, one each of passed, failed,
// error and noted, so a deliberate change to the shared part of the output touches both files.
TEST(RenderResultsXml, MatchesItsGoldenFiles) {
  EXPECT_EQ(testing_support::matchGolden(
                "tests/campaign/export/golden/results.xml",
                renderResultsXml(everyKindOfCondition(), JunitProperties::systemOut)),
            "OK");
  EXPECT_EQ(testing_support::matchGolden(
                "tests/campaign/export/golden/results-testcase.xml",
                renderResultsXml(everyKindOfCondition(), JunitProperties::testcase)),
            "OK");
}

// Each label adds one level to the class name, so a dot inside a label has to be replaced or it
// would add levels: 13.2 gives 13_2 and two dots give two underscores. An empty label still takes
// up its level, as an underscore, which keeps later columns at the same depth. Markup is escaped
// as elsewhere.
TEST(RenderResultsXml, NamesTheClassByTheLabelsOneLevelAColumn) {
  const struct {
    std::vector<std::string> labelNames;
    std::vector<std::string> labels;
    const char* classname;
  } cases[] = {
      {{}, {}, "jbmcheck"},
      {{"mode"}, {"adaptive"}, "jbmcheck.adaptive"},
      {{"mode", "rate"}, {"adaptive", "13.2"}, "jbmcheck.adaptive.13_2"},
      {{"mode", "rate", "net"}, {"", "..", "a b"}, "jbmcheck._.__.a b"},
      {{"mode"}, {"<&>"}, "jbmcheck.&lt;&amp;&gt;"},
  };
  for (const auto& c : cases) {
    CampaignResults results;
    results.labelNames = c.labelNames;
    results.conditions = {finished(0, "c", Outcome::passed)};
    results.conditions[0].labels = c.labels;
    const std::string xml = renderResultsXml(results, JunitProperties::systemOut);
    // The search runs on to the name attribute, so the class name must end where expected and not
    // merely begin that way.
    EXPECT_NE(xml.find("<testcase classname=\"" + std::string(c.classname) + "\" name=\"c\""),
              std::string::npos)
        << c.classname;
  }
}

// The references the writer may use, and nothing else: no entity of a DTD.
constexpr std::string_view kReferences[] = {"&amp;", "&lt;", "&gt;",  "&quot;",
                                            "&#39;", "&#9;", "&#10;", "&#13;"};

// Tells whether one of the allowed references starts at the given position, which must not lie
// beyond the end of the text. Each entry includes its semicolon, so an ampersand followed by amp
// alone is refused, as is a reference cut off by the end of the text.
bool beginsAKnownReference(const std::string& xml, std::size_t at) {
  for (const std::string_view reference : kReferences) {
    if (xml.compare(at, reference.size(), reference) == 0) return true;
  }
  return false;
}

// Checks `xml` as an XML 1.0 reader would see it, for what this writer
// writes: valid UTF-8 of XML characters only, every '&' a known reference,
// the declaration first, then tags whose attributes are quoted values
// without '<' or a raw tab, LF or CR, closed in order. Returns "" or the
// first fault and where.
std::string wellFormednessFault(const std::string& xml) {
  // The first pass looks at characters only. The decoder moves the position forward, so the loop
  // has no step of its own, and the place is noted beforehand so that a fault names the byte where
  // its character begins.
  for (std::size_t at = 0; at < xml.size();) {
    const std::string where = " at byte " + std::to_string(at);
    char32_t codePoint = 0;
    if (!testing_support::nextCodePoint(xml, at, codePoint)) return "not UTF-8" + where;
    // Decoding alone is not enough: U+0001 or U+FFFE can be perfectly good UTF-8 and still be
    // forbidden in an XML 1.0 document, even when written as a reference.
    const bool isXmlChar = codePoint == '\t' || codePoint == '\n' || codePoint == '\r' ||
                           (codePoint >= 0x20 && codePoint <= 0xD7FF) ||
                           (codePoint >= 0xE000 && codePoint <= 0xFFFD) || codePoint >= 0x10000;
    if (!isXmlChar) return "not an XML character" + where;
  }
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (xml.rfind(declaration, 0) != 0) return "no XML declaration first";
  // Names of the elements opened and not yet closed, the innermost last.
  std::vector<std::string> open;
  for (std::size_t at = declaration.size(); at < xml.size();) {
    const std::string where = " at byte " + std::to_string(at);
    if (xml[at] == '&') {
      if (!beginsAKnownReference(xml, at)) return "an unknown reference" + where;
      // Only the ampersand is stepped over; the rest of the reference then passes as ordinary
      // text.
      ++at;
      continue;
    }
    // Stricter than XML, which forbids this character in text only after two closing square
    // brackets. The writer escapes it everywhere, so a raw one means that some text missed the
    // escaping.
    if (xml[at] == '>') return "a '>' outside a tag" + where;
    if (xml[at] != '<') {
      ++at;
      continue;
    }
    const bool closing = xml.compare(at, 2, "</") == 0;
    std::size_t end = at + (closing ? 2 : 1);
    while (end < xml.size() && xml[end] != ' ' && xml[end] != '>' && xml[end] != '/') ++end;
    const std::string name = xml.substr(at + (closing ? 2 : 1), end - at - (closing ? 2 : 1));
    if (name.empty()) return "a tag without a name" + where;
    // Attributes: name="value", the value without '<', '"' or a raw tab, LF or CR.
    while (end < xml.size() && xml[end] == ' ' && !closing) {
      // Here end stands on the space before an attribute. For a tag of the form a x="1", counted
      // from its opening bracket, end is 2, equals 4 and the closing quote 7, so end becomes 8,
      // which is either the next space or the end of the tag.
      const std::size_t equals = xml.find("=\"", end);
      if (equals == std::string::npos) return "an attribute without a value" + where;
      // A value in single quotes, or none at all, makes the search run on to a later attribute or
      // tag; the characters it passed over then show up here as a bad name.
      for (std::size_t i = end + 1; i < equals; ++i) {
        if (xml[i] == ' ' || xml[i] == '<' || xml[i] == '>' || xml[i] == '"') {
          return "a bad attribute name" + where;
        }
      }
      // The value ends at the first raw quote. If the writer left one unescaped inside a value,
      // the text after it normally fails as the next attribute or as the end of the tag.
      const std::size_t close = xml.find('"', equals + 2);
      if (close == std::string::npos) return "an unclosed attribute value" + where;
      for (std::size_t i = equals + 2; i < close; ++i) {
        if (xml[i] == '<' || xml[i] == '\t' || xml[i] == '\n' || xml[i] == '\r') {
          return "a '<' or a raw white space character in an attribute value" + where;
        }
        if (xml[i] == '&' && !beginsAKnownReference(xml, i)) {
          return "an unknown reference in an attribute" + where;
        }
      }
      end = close + 1;
    }
    const bool empty = xml.compare(end, 2, "/>") == 0;
    if (!empty && xml.compare(end, 1, ">") != 0) return "a tag not closed by '>'" + where;
    if (closing) {
      // Only the innermost open element may be closed, which catches elements that overlap as well
      // as a closing tag too many.
      if (open.empty() || open.back() != name) return "</" + name + "> closes nothing" + where;
      open.pop_back();
    } else if (!empty) {
      // With nothing open, an element may start only directly after the declaration; one that
      // opens later would be a second root.
      if (open.empty() && at != declaration.size()) return "a second root element" + where;
      open.push_back(name);
    }
    at = end + (empty ? 2 : 1);
  }
  if (!open.empty()) return "<" + open.back() + "> is never closed";
  return "";
}

TEST(RenderResultsXml, ChecksWellFormednessAsAReaderWould) {
  // The check itself: each fault it must catch, in a small document.
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The case with a NUL gives its length, 8, because a string made from the bare literal would end
  // at the NUL and test something else.
  const struct {
    std::string body;
    bool wellFormed;
  } cases[] = {
      {"<a x=\"1&amp;&#10;\">t&lt;<b/></a>\n", true},
      {"<a>&nbsp;</a>", false},
      {"<a>&amp</a>", false},
      {"<a x=\"1\n\"></a>", false},
      {"<a x=\"<\"></a>", false},
      {"<a>]]></a>", false},
      {std::string("<a>\0</a>", 8), false},
      {"<a>\x1b</a>", false},
      {"<a>\xef\xbf\xbe</a>", false},
      {"<a>\xed\xa0\x80</a>", false},
      {"<a>\xff</a>", false},
      {"<a><b></a></b>", false},
      {"<a></a><a></a>", false},
      {"<a>", false},
  };
  for (const auto& c : cases) {
    // Every body gets a correct declaration in front, so a refusal comes from the body and not
    // from a missing first line.
    EXPECT_EQ(wellFormednessFault(declaration + c.body).empty(), c.wellFormed) << c.body;
  }
}

// Puts each awkward text into every field that can carry foreign text and renders both layouts.
// The escaped form must appear, the raw form must not, and the document must stay well formed.
TEST(RenderResultsXml, WritesAnyBytesAsWellFormedVisibleText) {
  // Two steps show in the expected texts. Characters that cannot be seen, or would mislead, become
  // backslash escapes: by code point if they decode, byte by byte if they do not. Then markup
  // characters become references. The last case passes through unchanged, so ordinary letters and
  // symbols beyond ASCII are left alone.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;"},
      {"]]>", "]]&gt;"},
      {"&amp;", "&amp;amp;"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\t\n\r\x1f", "\\x01\\t\\n\\r\\x1f"},
      {"\x7f\xc2\x85", "\\u{007F}\\u{0085}"},  // DEL, a C1 control
      {"\xef\xbf\xbe\xef\xbf\xbf", "\\u{FFFE}\\u{FFFF}"},
      // The text's own backslash: else "a\x01" would read as the escape of
      // a control character.
      {"a\\x01", "a\\\\x01"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate, never a character
      {"\xff\xfe", "\\xff\\xfe"},
      {"x\xe2\x82", "x\\xe2\\x82"},                  // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong '/'
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      // A right-to-left override makes "report<U+202E>fdp.exe" read as "reportexe.pdf".
      {"report\xe2\x80\xae"
       "fdp.exe",
       "report\\u{202E}fdp.exe"},
      {"a\xe2\x81\xa6"
       "b\xe2\x81\xa9",
       "a\\u{2066}b\\u{2069}"},
      {"\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xa9", "\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xa9"},
  };
  CampaignResults results;
  results.labelNames = {"net<work>"};
  for (const auto& c : cases) {
    // The kind of bracket tells the fields apart: square for the name, curly for the label, round
    // for the rest. Brackets also make the search for raw text exact: an unbracketed &amp; would
    // be found inside its own escaped form, &amp;amp;.
    ConditionResult condition =
        finished(results.conditions.size(), "[" + c.text + "]",
                 results.conditions.size() % 2 == 0 ? Outcome::failed : Outcome::passed);
    condition.labels = {"{" + c.text + "}"};
    condition.notes = {{NoteKind::sidSize, "(" + c.text + ")"}};
    condition.arguments.jbm = "(" + c.text + ")";
    condition.resultLine = "(" + c.text + ")";
    condition.numbers->delayVerdict = "(" + c.text + ")";
    condition.diagnosticsError = "(" + c.text + ")";
    results.conditions.push_back(condition);
    // A copy with the same texts but no numbers, so that status and message, which only an error
    // shows, go through the escaping too.
    ConditionResult error = condition;
    error.outcome = Outcome::error;
    error.numbers.reset();
    error.status = "(" + c.text + ")";
    error.message = "(" + c.text + ")";
    results.conditions.push_back(error);
  }
  results.commandLine = "(\x01<\xff)";
  results.checkerPath = "(\n&\xfe)";
  for (const JunitProperties where : {JunitProperties::systemOut, JunitProperties::testcase}) {
    const bool lines = where == JunitProperties::systemOut;
    const std::string xml = renderResultsXml(results, where);
    EXPECT_EQ(wellFormednessFault(xml), "");
    for (const auto& c : cases) {
      for (const char* brackets : {"[]", "{}", "()"}) {
        const std::string raw = brackets[0] + c.text + brackets[1];
        const std::string escaped = brackets[0] + c.expected + brackets[1];
        EXPECT_NE(xml.find(escaped), std::string::npos) << raw;
        // A text that needs no escaping is its own expected form, so its raw form must be present
        // and cannot be searched for as a fault.
        if (raw != escaped) {
          EXPECT_EQ(xml.find(raw), std::string::npos) << raw;
        }
      }
      EXPECT_NE(xml.find("name=\"[" + c.expected + "]\""), std::string::npos) << c.text;
      // Status and message are joined by a colon and a space in one attribute, so both must be
      // escaped there.
      EXPECT_NE(xml.find("<error message=\"(" + c.expected + "): (" + c.expected + ")\""),
                std::string::npos)
          << c.text;
      // A property's value on one line of its own, whatever its text.
      EXPECT_NE(
          xml.find(lines ? "\nnote.sid-size=(" + c.expected + ")</system-out>"
                         : "<property name=\"note.sid-size\" value=\"(" + c.expected + ")\"/>"),
          std::string::npos)
          << c.text;
    }
    EXPECT_NE(
        xml.find(lines ? "\nlabel.net&lt;work&gt;={" : "<property name=\"label.net&lt;work&gt;\""),
        std::string::npos);
    // The command line and the checker's path are properties of the suite, which remain attributes
    // in both layouts.
    EXPECT_NE(xml.find("value=\"(\\x01&lt;\\xff)\""), std::string::npos);
    EXPECT_NE(xml.find("value=\"(\\n&amp;\\xfe)\""), std::string::npos);
  }
}

// A name's '=' is written \x3d in a line of <system-out>, so that a reader
// ends the name at the first '='; a value keeps its own.
TEST(RenderResultsXml, EndsEachPropertysNameAtItsFirstEquals) {
  CampaignResults results = threeConditions();
  // A name that holds "\x3d" itself is another name: its backslash doubled.
  results.labelNames = {"a=b", "==", "a\\x3db"};
  // The other two conditions carry two labels each and would no longer fit the three names.
  results.conditions.resize(1);
  results.conditions[0].labels = {"c=d", "=", "e"};
  const std::string xml = renderResultsXml(results, JunitProperties::systemOut);
  // The second line reads as the escaped name of two signs, then the separator, then the value,
  // which is itself an equals sign.
  EXPECT_NE(xml.find("\nlabel.a\\x3db=c=d\nlabel.\\x3d\\x3d==\nlabel.a\\\\x3db=e\n"),
            std::string::npos)
      << xml;
  // In an attribute the quotes mark where the name ends, so its equals sign stays as it is.
  EXPECT_NE(renderResultsXml(results, JunitProperties::testcase)
                .find("<property name=\"label.a=b\" value=\"c=d\"/>"),
            std::string::npos);
}

TEST(RenderResultsXml, CountsAndTimesEveryConditionOnce) {
  CampaignResults results;
  // Captures by reference, so each call renders the results as they stand at that moment, first
  // without any condition.
  const auto render = [&] { return renderResultsXml(results, JunitProperties::systemOut); };
  EXPECT_EQ(wellFormednessFault(render()), "");
  EXPECT_NE(
      render().find("<testsuite name=\"jbmcheck-campaign\" tests=\"0\" failures=\"0\" errors=\"0\" "
                    "skipped=\"0\" time=\"0.000\""),
      std::string::npos);
  // Two failed, three errors and one passed, in mixed order, so that a count taken from a position
  // or from the last outcome would not match.
  const Outcome outcomes[] = {Outcome::failed, Outcome::error,  Outcome::passed,
                              Outcome::error,  Outcome::failed, Outcome::error};
  for (const Outcome outcome : outcomes) {
    ConditionResult condition = finished(results.conditions.size(), "c", outcome);
    condition.seconds = 0.5;
    if (outcome == Outcome::error) condition.numbers.reset();
    results.conditions.push_back(condition);
  }
  // A time that is not a number counts as none, as does one below 0 (read
  // back from a shard's results.json): the schema takes digits only.
  results.conditions[5].seconds = std::numeric_limits<double>::quiet_NaN();
  // Printed with three decimals, negative zero and -0.0004 would both give -0.000, so a plain test
  // for values below zero would miss the first, and rounding would bring back the sign of the
  // second.
  results.conditions[1].seconds = -0.0;
  results.conditions[3].seconds = -0.0004;
  results.conditions.push_back(finished(6, "c", Outcome::passed));
  results.conditions[6].seconds = -7.0;
  results.conditions.push_back(finished(7, "c", Outcome::passed));
  results.conditions[7].seconds = -std::numeric_limits<double>::infinity();
  // Of the eight times only those at indexes 0, 2 and 4 still count, 0.5 each, which gives the
  // expected 1.500.
  const std::string xml = render();
  EXPECT_NE(xml.find("<testsuite name=\"jbmcheck-campaign\" tests=\"8\" failures=\"2\" "
                     "errors=\"3\" skipped=\"0\" time=\"1.500\""),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("time=\"-"), std::string::npos) << xml;
  std::size_t testcases = 0;
  for (std::size_t at = xml.find("<testcase "); at != std::string::npos;
       at = xml.find("<testcase ", at + 1)) {
    ++testcases;
  }
  EXPECT_EQ(testcases, 8u);
  // The bracket right after the value ties this to a test case: in the suite's tag a timestamp
  // follows the time, and the outer element shows 1.500.
  EXPECT_NE(xml.find("time=\"0.000\">"), std::string::npos);
  EXPECT_NE(xml.find("<property name=\"partial\" value=\"false\"/>"), std::string::npos);
  EXPECT_EQ(xml.find("partial.missingShards"), std::string::npos);
}

// A noted condition failed the job under --strict: a CI's test view lists it
// as an error, named by the notes --strict counted (not the allowed one),
// and the suites count it with the errors.
TEST(RenderResultsXml, WritesANotedConditionAsAnErrorOfItsCountedNotes) {
  CampaignResults results = threeConditions();
  // A reference into the vector, valid only as long as no condition is added to it.
  ConditionResult& noted = results.conditions[0];
  noted.notes = {{NoteKind::sidSize, "no SID frames of 48 bits"},
                 {NoteKind::jbmCoverage, "the JBM trace's received frames span 50.0 %\nof it"},
                 {NoteKind::framesPerPacket, "2 frames <a packet>"}};
  noted.outcome = Outcome::noted;
  results.strictNotes = StrictNotes({NoteKind::sidSize});
  const std::string xml = renderResultsXml(results, JunitProperties::systemOut);
  EXPECT_NE(xml.find("<testsuites name=\"jbmcheck-campaign\" tests=\"3\" failures=\"1\" "
                     "errors=\"2\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testsuite name=\"jbmcheck-campaign\" tests=\"3\" failures=\"1\" "
                     "errors=\"2\""),
            std::string::npos);
  // The message attribute holds just the first line of the first counted note, so it stops at 50.0
  // %. The element's text lists each counted note on one line, with the line feed inside the first
  // written as an escape.
  const std::string error =
      "<error message=\"jbm-coverage: the JBM trace&#39;s received frames span 50.0 %\" "
      "type=\"note\">jbm-coverage: the JBM trace&#39;s received frames span 50.0 %\\nof it\n"
      "frames-per-packet: 2 frames &lt;a packet&gt;\n</error>\n<system-out>";
  EXPECT_NE(xml.find(error), std::string::npos) << xml;
  EXPECT_EQ(wellFormednessFault(xml), "");
  // Read back without the --strict it was written with (a merge of shards
  // run with it): every note.
  results.strictNotes.reset();
  // The allowed kind comes first in the list of notes, so with no strict setting it also leads the
  // message.
  EXPECT_NE(renderResultsXml(results, JunitProperties::testcase)
                .find("<error message=\"sid-size: no SID frames of 48 bits\" type=\"note\">"),
            std::string::npos);
}

}  // namespace
}  // namespace jbmcheck::campaign
