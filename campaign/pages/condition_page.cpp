// renderConditionPage, renderExplainPage and withNeighbours (html_report.h):
// a condition's page.
#include "campaign/pages/html_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "campaign/export/report_copies.h"
#include "campaign/pages/chart_geometry.h"
#include "campaign/pages/page_assets.h"
#include "campaign/pages/page_markup.h"
#include "campaign/records/visible_text.h"
#include "driver/result_format.h"

namespace jbmcheck::campaign {

namespace {

// Builds the HTML of one condition's page as a single string, to which each helper appends its
// part in document order. Both page renderers write their own head and header, then share one
// section builder that lays out facts, notes, charts, the operations table and the inputs
// according to what the condition holds. The charts are SVG whose axes, labels and marks are
// finished here, while bands and curves go in as compact numbers that a script at the page's end
// draws. Two further functions work on a finished page: they find one known line by its exact text
// and swap it, so the writers and these finders must agree to the byte.
constexpr double kPercent = 100.0;
// A longer name is cut in the plot's title (the page's heading has it all).
constexpr std::size_t kTitleCodePoints = 80;
// The timeline's title leaves room at its right for the largest delay.
constexpr std::size_t kTimelineTitleCodePoints = 48;
// A label's baseline lies this far under its tick, in tenths of a px.
constexpr long kLabelBaseline = 40;

// The delay distributions as the checker's gnuplot script draws them: delay
// on x, percent on y, the CuT curve, the reference curve plus 60 ms, the
// line at the delay criterion's 90 % and, with diagnostics, where the
// reserve was set, with an upright at each end of the mark so that a margin
// narrower than a px still shows.
void appendPlot(std::string& out, const ConditionResult& condition) {
  // Null without diagnostics. It points into `condition` and is read again further down under
  // plot.reserveMark, so plotGeometry may set that mark only when it was given a reserve.
  const ReserveQuantile* reserveAt =
      condition.diagnostics ? &condition.diagnostics->reserveAt : nullptr;
  const PlotGeometry plot = plotGeometry(condition.plot, reserveAt);
  // Frame edges are whole px turned to text once, while positions that come from the geometry are
  // tenths of a px and go through tenthsText. Mixing the two units puts an element off by a factor
  // of ten.
  const std::string left = std::to_string(kPlotFrameLeft);
  const std::string right = std::to_string(kPlotFrameLeft + kPlotFrameWidth);
  const std::string top = std::to_string(kPlotFrameTop);
  const std::string bottom = std::to_string(kPlotFrameTop + kPlotFrameHeight);
  out += "<svg class=\"plot\" viewBox=\"0 0 " + std::to_string(kPlotWidth) + " " +
         std::to_string(kPlotHeight) + "\" width=\"" + std::to_string(kPlotWidth) + "\" height=\"" +
         std::to_string(kPlotHeight) + "\" role=\"img\">\n<title>delay distributions of " +
         htmlText(condition.name) + "</title>\n<text class=\"title\" x=\"" +
         std::to_string(kPlotWidth / 2) + "\" y=\"22\">" +
         cutNameHtml(condition.name, kTitleCodePoints) + "</text>\n";
  std::string grid;
  std::string ticks;
  std::string labels;
  // Every tick adds one "M...V..." piece to a shared path string, so that all grid lines make up
  // one path element and all tick marks another, however many ticks there are. Only the labels
  // need an element each.
  for (const Tick& tick : plot.delayTicks) {
    const std::string x = tenthsText(tick.at);
    grid += "M" + x + " " + top + "V" + bottom;
    ticks += "M" + x + " " + bottom + "v5";
    labels += "<text class=\"x\" x=\"" + x + "\" y=\"" +
              std::to_string(kPlotFrameTop + kPlotFrameHeight + 18) + "\">" +
              printed("%g", tick.value) + "</text>";
  }
  for (const Tick& tick : plot.percentTicks) {
    const std::string y = tenthsText(tick.at);
    grid += "M" + left + " " + y + "H" + right;
    ticks += "M" + left + " " + y + "h-5";
    labels += "<text class=\"y\" x=\"" + std::to_string(kPlotFrameLeft - 8) + "\" y=\"" +
              tenthsText(tick.at + kLabelBaseline) + "\">" + printed("%g", tick.value) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n<path class=\"ticks\" d=\"" + ticks +
         "\"/>\n" + labels + "\n";
  // The middle of the frame in tenths: 10 * (left + width / 2) is written as 10 * left + 5 *
  // width, which keeps the half px that an integer division would drop. A left edge of 60 and a
  // width of 501 would give 3105, that is 310.5 px.
  out += "<text class=\"x\" x=\"" + tenthsText(10 * kPlotFrameLeft + 5 * kPlotFrameWidth) +
         "\" y=\"" + std::to_string(kPlotHeight - 10) + "\">delay (ms)</text>\n";
  // rotate(-90) takes a point (x, y) to (y, -x). The negated middle of the frame's height
  // therefore lands at that height, and y="16" becomes the distance from the left edge of the
  // drawing.
  out += "<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         tenthsText(-(10 * kPlotFrameTop + 5 * kPlotFrameHeight)) +
         "\" y=\"16\">percent of delay values</text>\n";
  out += "<path class=\"criterion\" d=\"M" + left + " " + tenthsText(plot.criterionY) + "H" +
         right + "\"/>\n";
  appendCompactPolyline(out, "cut", plot.cut);
  appendCompactPolyline(out, "ref", plot.ref);
  if (plot.reserveMark) {
    const ReserveMark& mark = *plot.reserveMark;
    const std::string from = tenthsText(mark.from);
    const std::string to = tenthsText(mark.to);
    // 40 tenths are 4 px, and the uprights then run "v8" in whole px, so each reaches from 4 px
    // above the mark's line to 4 px below it.
    const std::string above = tenthsText(mark.y - 40);
    out += "<path class=\"reserve-mark\" data-percent=\"" + printed("%.1f", reserveAt->percent) +
           "\" data-margin=\"" + reserveText(reserveAt->margin) + "\" d=\"M" + from + " " +
           tenthsText(mark.y) + "H" + to + "M" + from + " " + above + "v8M" + to + " " + above +
           "v8\"/>\n";
  }
  // The key sits beside the axis label, outside the frame, where no curve
  // can run under it.
  const int keyLeft = kPlotFrameLeft + kPlotFrameWidth - 170;
  // Both entries of the key have a 24 px line and their text 30 px after its start, the second
  // entry 76 px after the first (76 + 30 = 106). The line lies 4 px above the text's baseline,
  // level with the letters. Changing one offset means moving those after it.
  const std::string keyBaseline = std::to_string(kPlotHeight - 10);
  const std::string keyLine = std::to_string(kPlotHeight - 14);
  out += "<g class=\"legend\"><path class=\"key cut\" d=\"M" + std::to_string(keyLeft) + " " +
         keyLine + "h24\"/><text x=\"" + std::to_string(keyLeft + 30) + "\" y=\"" + keyBaseline +
         "\">CuT</text><path class=\"key ref\" d=\"M" + std::to_string(keyLeft + 76) + " " +
         keyLine + "h24\"/><text x=\"" + std::to_string(keyLeft + 106) + "\" y=\"" + keyBaseline +
         "\">Ref + 60ms</text></g>\n";
  // SVG paints in document order, so the frame comes last to keep its outline on top of the grid
  // and the curves that touch it.
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
         std::to_string(kPlotFrameWidth) + "\" height=\"" + std::to_string(kPlotFrameHeight) +
         "\"/>\n</svg>\n";
}

// The sentence under the distributions that says where the reserve was set.
void appendReserveCaption(std::string& out, const char* element, const ReserveQuantile& at) {
  // `element` is written as it is into both the opening and the closing tag, so it must be a bare
  // tag name: "figcaption" within a figure, "p" where there is no plot to caption.
  out += "<";
  out += element;
  out += " class=\"reserve-caption\">Reserve set at the " + printed("%.1f", at.percent) +
         " % quantile: CuT " + printed("%.3f", at.cut) + " ms against reference + 60 ms " +
         printed("%.3f", at.refPlusMargin) + " ms (margin " + reserveText(at.margin) + " ms)</";
  out += element;
  out += ">\n";
}

// A band as condition.js draws it: path.BAND[data-columns], each bucket's
// top (its difference from the previous drawn bucket's, the first from 0)
// and its height, "." for a bucket without the delay; none where no bucket
// has it.
void appendBand(std::string& out, const char* band, const BandColumns& columns) {
  // This also returns for a band of no buckets at all, since the search then ends where it began.
  if (std::find(columns.drawn.begin(), columns.drawn.end(), true) == columns.drawn.end()) return;
  out += "<path class=\"";
  out += band;
  out += "\" data-columns=\"";
  // `top` holds the last drawn bucket's top and is left alone by a gap. Buckets from 100 to 150,
  // absent, and 120 to 130 give 100 and 50, then ".", then 20 and 10: the third top is 20 past the
  // first. The reader has to skip gaps in the same way, or every later bucket shifts.
  long top = 0;
  for (std::size_t i = 0; i < columns.drawn.size(); ++i) {
    if (!columns.drawn[i]) {
      out += '.';
      continue;
    }
    appendCompactNumber(out, columns.tops[i] - top);
    appendCompactNumber(out, columns.bottoms[i] - columns.tops[i]);
    top = columns.tops[i];
  }
  out += "\"/>\n";
}

// Draws the bars of one kind as upright strokes in a single path. Each starts at the bar's foot
// and goes up by its height, and the bar's width is the stroke's width, centred on bar.x. The
// minus sign is written here, ahead of the number, so a height must not be negative. A lane
// without bars leaves no element behind.
void appendLane(std::string& out, const char* kind, const OperationLane& lane) {
  if (lane.bars.empty()) return;
  std::string d;
  for (const OperationBar& bar : lane.bars) {
    appendPathPoint(d, 'M', {bar.x, bar.foot});
    d += "v-";
    appendTenths(d, bar.height);
  }
  out += "<path class=\"";
  out += kind;
  out += "\" stroke-width=\"" + tenthsText(lane.barWidth) + "\" d=\"" + d + "\"/>\n";
}

// The delays over media time: the CuT's band and the reference's + 60 ms per
// bucket, the JICO operations in a strip below them, and a mark at the
// largest CuT delay.
void appendTimeline(std::string& out, const ConditionResult& condition, const Timeline& timeline) {
  // The positions come from the geometry, while the values said in text and in data attributes
  // come from `timeline` itself, so the two have to belong together. The caller leaves out a
  // timeline without buckets.
  const TimelineGeometry geometry = timelineGeometry(timeline);
  const std::string left = std::to_string(kTimelineLeft);
  const std::string right = std::to_string(kTimelineLeft + kTimelineFrameWidth);
  const std::string top = std::to_string(kTimelineTop);
  const std::string foot = std::to_string(kTimelineTop + kTimelineDelayHeight);
  const std::string stripBottom = std::to_string(kTimelineStripBottom);
  out += "<svg class=\"timeline\" data-buckets=\"" + std::to_string(timeline.buckets.size()) +
         "\" data-edges=\"";
  // Edges are written as differences to keep the page small: 400, 410 and 425 become 400, 10 and
  // 15. The reader gets the edges back by adding up from 0.
  long edge = 0;
  for (const long next : geometry.edges) {
    appendCompactNumber(out, next - edge);
    edge = next;
  }
  out += "\" viewBox=\"0 0 " + std::to_string(kTimelineWidth) + " " +
         std::to_string(kTimelineHeight) + "\" width=\"" + std::to_string(kTimelineWidth) +
         "\" height=\"" + std::to_string(kTimelineHeight) +
         "\" role=\"img\">\n<title>delay timeline of " + htmlText(condition.name) +
         "</title>\n<text class=\"title\" x=\"" + left + "\" y=\"20\">delay timeline of " +
         cutNameHtml(condition.name, kTimelineTitleCodePoints) + "</text>\n";
  std::string grid;
  std::string ticks;
  std::string labels;
  // The time grid covers only the delay area, from its top to its foot, while the tick marks and
  // labels hang under the operations strip, which shares the same time axis.
  for (const Tick& tick : geometry.timeTicks) {
    const std::string x = tenthsText(tick.at);
    grid += "M" + x + " " + top + "V" + foot;
    ticks += "M" + x + " " + stripBottom + "v5";
    labels += "<text class=\"x\" x=\"" + x + "\" y=\"" + std::to_string(kTimelineStripBottom + 18) +
              "\">" + printed("%g", tick.value) + "</text>";
  }
  for (const Tick& tick : geometry.delayTicks) {
    const std::string y = tenthsText(tick.at);
    grid += "M" + left + " " + y + "H" + right;
    ticks += "M" + left + " " + y + "h-5";
    labels += "<text class=\"y\" x=\"" + std::to_string(kTimelineLeft - 8) + "\" y=\"" +
              tenthsText(tick.at + kLabelBaseline) + "\">" + printed("%g", tick.value) + "</text>";
  }
  out += "<path class=\"grid\" d=\"" + grid + "\"/>\n";
  // The reference band goes in first, so that the CuT's band is painted over it where the two
  // overlap.
  appendBand(out, "ref", geometry.refColumns);
  appendBand(out, "cut", geometry.cutColumns);
  out += "<path class=\"ticks\" d=\"" + ticks + "\"/>\n" + labels + "\n";
  out += "<text class=\"x\" x=\"" + tenthsText(10 * kTimelineLeft + 5 * kTimelineFrameWidth) +
         "\" y=\"" + std::to_string(kTimelineHeight - 8) + "\">media time (s)</text>\n";
  out += "<text class=\"x\" transform=\"rotate(-90)\" x=\"" +
         tenthsText(-(10 * kTimelineTop + 5 * kTimelineDelayHeight)) +
         "\" y=\"16\">delay (ms)</text>\n";
  // The order is that of geometry.lanes, as the index joins the two. The array takes its size from
  // kTimelineLanes, so raising that constant needs an entry here as well: those left over would
  // hold null pointers, which the loops below use.
  const struct {
    const char* kind;
    const char* label;
  } lanes[kTimelineLanes] = {{"ins", "inserted"}, {"rem", "removed"}, {"late", "late"}};
  // Each label's baseline lies 3 px above the lower edge of its lane. With a strip top of 300 and
  // lanes of 20 px, the label of lane 1 would be at 300 + 20 + 20 - 3 = 337.
  for (int lane = 0; lane < kTimelineLanes; ++lane) {
    out +=
        "<text class=\"lane\" x=\"" + std::to_string(kTimelineLeft - 6) + "\" y=\"" +
        std::to_string(kTimelineStripTop + lane * kTimelineLaneHeight + kTimelineLaneHeight - 3) +
        "\">" + lanes[lane].label + "</text>";
  }
  out += "\n";
  for (int lane = 0; lane < kTimelineLanes; ++lane) {
    appendLane(out, lanes[lane].kind, geometry.lanes[lane]);
  }
  out += "<rect class=\"frame\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
         std::to_string(kTimelineFrameWidth) + "\" height=\"" +
         std::to_string(kTimelineDelayHeight) + "\"/>\n<rect class=\"frame\" x=\"" + left +
         "\" y=\"" + std::to_string(kTimelineStripTop) + "\" width=\"" +
         std::to_string(kTimelineFrameWidth) + "\" height=\"" +
         std::to_string(kTimelineLanes * kTimelineLaneHeight) + "\"/>\n";
  // The same sentence serves as the circle's tooltip and as the visible label. The label shares
  // the title's baseline at y="20" and is placed at the right edge of the frame, which is why the
  // title is cut shorter here than in the plot.
  if (geometry.largestCut) {
    const std::string said = "largest CuT delay " + delayText(timeline.largestCut) + " ms at " +
                             printed("%.2f", timeline.largestCutTime) + " s";
    out += "<circle class=\"largest-cut\"";
    appendDataValue(out, timeline.largestCut);
    out += " data-time=\"" + *sortValue(timeline.largestCutTime) + "\" cx=\"" +
           tenthsText(geometry.largestCut->x) + "\" cy=\"" + tenthsText(geometry.largestCut->y) +
           "\" r=\"4\"><title>" + said + "</title></circle>\n<text class=\"largest-label\" x=\"" +
           right + "\" y=\"20\">" + said + "</text>\n";
  }
  // The key runs along the top, above the frame, where no band can run
  // under it; a label takes at most 7 px a character.
  out += "<g class=\"legend\">";
  // The left edge of the next entry, moved on by each one in turn, so entries can be added or
  // reworded without counting px by hand.
  int keyLeft = kTimelineLeft;
  const struct {
    const char* kind;
    const char* label;
  } keys[] = {{"cut", "CuT delay, min to max"},
              {"ref", "Ref + 60ms, min to max"},
              {"ins", "inserted"},
              {"rem", "removed"},
              {"late", "late"}};
  for (const auto& key : keys) {
    out += "<rect class=\"key " + std::string(key.kind) + "\" x=\"" + std::to_string(keyLeft) +
           "\" y=\"29\" width=\"12\" height=\"10\"/><text x=\"" + std::to_string(keyLeft + 16) +
           "\" y=\"38\">" + key.label + "</text>";
    // 16 px to the text, 7 px for each character and an 18 px gap. "CuT delay, min to max" has 21
    // characters, so the next entry starts 16 + 147 + 18 = 181 px further on. size() counts bytes,
    // which equals characters only while the labels are plain ASCII.
    keyLeft += 16 + 7 * static_cast<int>(std::string_view(key.label).size()) + 18;
  }
  // This entry stands apart from the loop because its sign is a circle. Its centre is 6 px in, the
  // middle of the 12 px that the squares take, so the text lines up as in the other entries.
  out += "<circle class=\"key-mark\" cx=\"" + std::to_string(keyLeft + 6) +
         "\" cy=\"34\" r=\"4\"/><text x=\"" + std::to_string(keyLeft + 16) +
         "\" y=\"38\">largest CuT delay</text></g>\n</svg>\n";
}

// The JICO operations of each kind, as the checker prints their counts.
struct OperationKind {
  // Serves both as the row's data-kind and as its visible heading, so changing the word changes
  // what scripts and styles can select by.
  const char* kind;
  NumberText text;
  // A pointer to a member, not a value: the table can then be constexpr and be applied to
  // whichever breakdown is being written, with `jico.*count`.
  double JicoBreakdown::*count;
  Burst JicoBreakdown::*burst;
};

// The order here is the order of the table's rows. Late counts have a formatter of their own, the
// same one that the "CuT JICO" fact uses, so that both places print a count alike.
constexpr OperationKind kOperationKinds[] = {
    {"inserted", frameCountText, &JicoBreakdown::inserted, &JicoBreakdown::insertedBurst},
    {"removed", frameCountText, &JicoBreakdown::removed, &JicoBreakdown::removedBurst},
    {"late", lateCountText, &JicoBreakdown::late, &JicoBreakdown::lateBurst},
};

// Counts are held as doubles, and exactly 1.0 takes the singular. Zero takes the plural.
std::string countOf(double count, const char* singular, const char* plural) {
  return wholeNumberText(count) + " " + (count == 1.0 ? singular : plural);
}

// Written as !(x > 0.0) rather than x <= 0.0, so that a NaN count also gives "none". Otherwise the
// text reads like "3 operations over 1 step from media time 12.500 s".
std::string burstText(const Burst& burst) {
  if (!(burst.operations > 0.0)) return "none";
  return countOf(burst.operations, "operation", "operations") + " over " +
         countOf(burst.steps, "step", "steps") + " from media time " +
         printed("%.3f", burst.mediaTime) + " s";
}

// Writes one row, for a single kind or for the total. `kind`, `heading` and `burst` go in as they
// are and must already be valid HTML. `share` is already a percentage, while the last number
// column is worked out here from `count` and `total`.
void appendBreakdownRow(std::string& out, const char* kind, const char* heading, NumberText text,
                        double count, double share, double total, const std::string& burst) {
  out += "<tr data-kind=\"";
  out += kind;
  out += "\" data-count=\"" + sortValue(count).value_or("") + "\"";
  // Without a sortable value the attribute is left out altogether, whereas data-count above stays
  // in place as an empty string.
  if (const std::optional<std::string> value = sortValue(share)) {
    out += " data-share=\"" + *value + "\"";
  }
  out += "><th scope=\"row\">";
  out += heading;
  // 5 operations out of 20 give 25.0. With no operations at all a dash takes the place of 0 / 0.
  out += "</th><td class=\"num\">" + text(count) + "</td><td class=\"num\">" +
         printed("%f", share) + "</td><td class=\"num\">" +
         (total > 0.0 ? printed("%.1f", count / total * kPercent) : "\xE2\x80\x93") +  // U+2013
         "</td><td class=\"burst\">" + burst + "</td></tr>\n";
}

// Each kind's operations, its share of the JICO rate (the rate adds them up
// over the netSim entries, so the shares add up to it) and its worst burst.
void appendBreakdown(std::string& out, const JicoBreakdown& jico) {
  // With 1000 netSim entries and 5 inserted, 3 removed and 2 late, the shares of the rate are 0.5,
  // 0.3 and 0.2 %, which add up to the total row's 1.0 %. The same counts are 50, 30 and 20 % of
  // all operations.
  const double total = jico.inserted + jico.removed + jico.late;
  out += "<table class=\"jico-breakdown\">\n<caption>JICO operations by kind, over " +
         wholeNumberText(jico.netSimEntries) +
         " netSim entries</caption>\n<thead><tr><th scope=\"col\">kind</th><th scope=\"col\" "
         "class=\"num\">operations</th><th scope=\"col\" class=\"num\">share of the JICO rate "
         "(%)</th><th scope=\"col\" class=\"num\">of all operations (%)</th><th "
         "scope=\"col\">worst burst</th></tr></thead>\n<tbody>\n";
  for (const OperationKind& kind : kOperationKinds) {
    appendBreakdownRow(out, kind.kind, kind.kind, kind.text, jico.*kind.count,
                       jico.*kind.count / jico.netSimEntries * kPercent, total,
                       burstText(jico.*kind.burst));
  }
  out += "</tbody>\n<tfoot>\n";
  // Added in the checker's order, so that this is its JICO rate to the bit.
  appendBreakdownRow(out, "total", "all: the JICO rate", frameCountText, total,
                     total / jico.netSimEntries * kPercent, total, std::string());
  out += "</tfoot>\n</table>\n";
}

// The checker's five arguments as the conditions file writes them and, for
// each that names a file, the file as the campaign hashed it just before the
// run: what identifies the bytes that were checked.
void appendInputs(std::string& out, const ConditionResult& condition) {
  const CheckerArguments& a = condition.arguments;
  // The names do double duty: they are shown, and they are compared with InputFile::argument
  // below. A name spelt differently from the recorded one would silently show no file. `written`
  // refers to the condition's own strings and copies nothing.
  const struct {
    const char* argument;
    const std::string& written;
  } arguments[] = {{"profile", a.profile},
                   {"framesPerPacket", a.framesPerPacket},
                   {"netsim", a.netsim},
                   {"sid", a.sid},
                   {"jbm", a.jbm}};
  out +=
      "<table class=\"inputs\">\n<caption>Checker arguments and input files</caption>\n<thead><tr>"
      "<th scope=\"col\">argument</th><th scope=\"col\">as written</th><th scope=\"col\">file "
      "checked</th><th scope=\"col\" class=\"num\">bytes</th><th "
      "scope=\"col\">SHA-256</th></tr></thead>\n<tbody>\n";
  for (const auto& argument : arguments) {
    out += "<tr data-argument=\"";
    out += argument.argument;
    out += "\"><th scope=\"row\">";
    out += argument.argument;
    out += "</th><td class=\"written\"><code>" + htmlText(argument.written) + "</code></td>";
    const auto file =
        std::find_if(condition.inputs.begin(), condition.inputs.end(),
                     [&](const InputFile& input) { return input.argument == argument.argument; });
    // An argument that names no file still gets its three cells, empty, so that each row keeps
    // five columns and scripts find the same classes in all of them.
    if (file == condition.inputs.end()) {
      out += "<td class=\"path\"></td><td class=\"num size\"></td><td class=\"sha256\"></td>";
    } else {
      out += "<td class=\"path\"><code>" + htmlText(file->path) +
             "</code></td><td class=\"num size\" data-value=\"";
      // The size is written twice, as data-value for programs and as the cell's text for readers.
      appendInteger(out, file->size);
      out += "\">";
      appendInteger(out, file->size);
      out += "</td><td class=\"sha256\">" + hashHtml(file->sha256) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

// "NNNNNN.html": a page's neighbour, in the same folder.
std::string neighbourHref(std::size_t position) {
  // "conditions/000012.html" becomes "000012.html", because the linking page lies in that folder
  // already. Taking the name from conditionPageName keeps links and file names in step.
  const std::string name = conditionPageName(position);
  return name.substr(name.rfind('/') + 1);
}

// The line of the neighbour links, its line end included.
std::string neighboursLine(const PageNeighbours& neighbours) {
  // The whole element has to stay on one line, start with exactly this tag and end in "</nav>":
  // withNeighbours finds the line again by these marks.
  std::string line = "<nav class=\"neighbours\">";
  if (neighbours.previous) {
    line += "<a rel=\"prev\" href=\"" + neighbourHref(*neighbours.previous) +
            "\">\xE2\x86\x90 previous: condition ";  // U+2190
    // Positions count from 0 and the numbers shown from 1, so the link to 000004.html reads
    // "condition 5". The file name must not get the + 1.
    appendInteger(line, *neighbours.previous + 1);
    line += "</a>";
  } else {
    line += "<span class=\"none\">no previous condition</span>";
  }
  if (neighbours.next) {
    line += "<a rel=\"next\" href=\"" + neighbourHref(*neighbours.next) + "\">next: condition ";
    appendInteger(line, *neighbours.next + 1);
    line += " \xE2\x86\x92</a>";  // U+2192
  } else {
    line += "<span class=\"none\">no next condition</span>";
  }
  line += "</nav>\n";
  return line;
}

// The script that draws the charts from their data (kConditionScriptName,
// `folder` the path to the pages' folder, "" or "conditions/"), at the end of
// the page, where every chart before it is parsed: a script without async or
// defer runs as it is read, so it draws them at once, before any script after
// it runs.
void appendChartScript(std::string& out, std::string_view folder) {
  out += "<script src=\"";
  out += folder;
  out += kConditionScriptName;
  out += "\"></script>\n";
}

// The head of a condition's page, its style sheet kConditionStyleName in
// `folder` as above.
void appendConditionHead(std::string& out, std::string_view titleHtml, std::string_view folder,
                         std::string_view reportId) {
  std::string href(folder);
  href += kConditionStyleName;
  appendLinkedPageHead(out, titleHtml, href, reportId);
}

// The opening of the line that neighboursLine writes. The two must be changed together, or
// withNeighbours no longer finds the line. Pages already written with the old text would not be
// found either.
constexpr std::string_view kNeighboursStart = "<nav class=\"neighbours\">";

// Appends section#cP.condition: the condition's facts, notes, messages,
// result line, plot, timeline, JICO breakdown and inputs, with a link to its
// row in the table at `tableHref` (none where that is empty: no table).
void appendConditionSection(std::string& out, const CampaignResults& campaign,
                            const ConditionResult& condition, std::string_view tableHref) {
  // Whether curve data is loaded, which is not the same thing as the condition.hasPlot flag that
  // renderExplainPage reads for its link. Everything drawn in this section goes by the data.
  const bool hasPlot = !condition.plot.empty();
  out += "<section id=\"c";
  appendInteger(out, condition.position);
  out += "\" class=\"condition\"";
  appendConditionData(out, condition);
  out += hasPlot ? " data-has-plot=\"1\">\n<div>\n" : " data-has-plot=\"0\">\n<div>\n";
  out += "<dl>\n";
  const std::vector<std::string>& labelNames = campaign.labelNames;
  // Runs to the longer of the two lists, so that neither a name without a value nor a value
  // without a name is lost. With two names and three values the third row is called "label 3";
  // with a value missing, the row stays and is empty.
  for (std::size_t i = 0; i < std::max(labelNames.size(), condition.labels.size()); ++i) {
    appendFact(out,
               i < labelNames.size() ? htmlText(labelNames[i]) : "label " + std::to_string(i + 1),
               i < condition.labels.size() ? htmlText(condition.labels[i]) : std::string());
  }
  appendFact(out, "outcome",
             "<span class=\"outcome\">" + std::string(outcomeWord(condition.outcome)) +
                 "</span>, status " + htmlText(condition.status));
  // The condition tests whether the optional holds numbers. Without them the else branch says so
  // in one row, so the list never lacks an explanation for the absent facts.
  if (const std::optional<CheckerNumbers>& numbers = condition.numbers) {
    // Any word other than "passed" is marked as failed and shown as it came, so an unexpected
    // verdict stands out and does not pass for a success.
    const auto verdict = [](const std::string& word) {
      return word == "passed" ? htmlText(word)
                              : "<span class=\"verdict-failed\">" + htmlText(word) + "</span>";
    };
    appendFact(out, "delay criterion", verdict(numbers->delayVerdict));
    appendFact(out, "JICO criterion", verdict(numbers->jicoVerdict));
    appendFact(out, "reserve", reserveText(numbers->reserve) + " ms");
    appendFact(out, "JICO rate", jicoRateText(numbers->jicoRate) + " %");
    appendFact(out, "delay values",
               "CuT " + std::to_string(numbers->cutValues) + ", Ref " +
                   std::to_string(numbers->refValues));
    appendFact(
        out, "CuT delay",
        "min " + delayText(numbers->minDelay) + " ms, max " + delayText(numbers->maxDelay) + " ms");
    appendFact(out, "CuT JICO",
               "inserted " + frameCountText(numbers->inserted) + ", removed " +
                   frameCountText(numbers->removed) + ", late " + lateCountText(numbers->late));
  } else {
    appendFact(out, "statistics", "none: the checker printed no result line");
  }
  appendFact(out, "seconds", secondsText(condition.seconds));
  out += "</dl>\n";
  if (!condition.notes.empty()) {
    out += "<ul class=\"notes\">\n";
    for (const Note& note : condition.notes) {
      out += "<li data-kind=\"" + htmlText(noteKindWord(note.kind)) + "\">" + htmlText(note.text) +
             "</li>\n";
    }
    out += "</ul>\n";
  }
  if (!condition.message.empty()) {
    out += "<p class=\"message\">" + htmlText(condition.message) + "</p>\n";
  }
  if (!condition.diagnosticsError.empty()) {
    out += "<p class=\"diagnostics-error\">Diagnostics: " + htmlText(condition.diagnosticsError) +
           "</p>\n";
  }
  if (!condition.resultLine.empty()) {
    out += "<pre class=\"result-line\">" + htmlText(condition.resultLine) + "</pre>\n";
  }
  // renderExplainPage passes an empty address, as its report has no table to go back to.
  if (!tableHref.empty()) {
    out += "<p><a class=\"to-table\" href=\"";
    out += tableHref;
    out += "\">back to the table</a></p>\n";
  }
  out += "</div>\n";
  const std::optional<Diagnostics>& diagnostics = condition.diagnostics;
  // Holds exactly when at least one chart follows: the plot needs curve data, the timeline needs
  // diagnostics with buckets. If the conditions for drawing below change, this one has to follow.
  if (hasPlot || (diagnostics && !diagnostics->timeline.buckets.empty())) {
    // The charts' curves and bands are drawn by the page's script from the
    // numbers the page holds; without it, the facts above say the results.
    out +=
        "<noscript><p class=\"no-script\">The charts' curves and bands are drawn by the page's "
        "script: without it they show only their axes.</p></noscript>\n";
  }
  // The reserve's caption depends on the diagnostics and the plot on its data, and either can be
  // there without the other. Together they form a figure with a figcaption; a plot alone stands
  // bare; a reserve without a plot is said in a paragraph after the notice.
  if (hasPlot && diagnostics) {
    out += "<figure class=\"plot-figure\">\n";
    appendPlot(out, condition);
    appendReserveCaption(out, "figcaption", diagnostics->reserveAt);
    out += "</figure>\n";
  } else if (hasPlot) {
    appendPlot(out, condition);
  } else {
    out += "<p class=\"no-plot\">No delay distribution plot: the checker wrote no plot data.</p>\n";
    if (diagnostics) appendReserveCaption(out, "p", diagnostics->reserveAt);
  }
  // The breakdown is written even when the timeline has no buckets, as it needs only the counts.
  if (diagnostics) {
    out += "<div class=\"diagnostics\">\n";
    if (diagnostics->timeline.buckets.empty()) {
      out += "<p class=\"no-timeline\">No delay timeline: no media time to draw.</p>\n";
    } else {
      appendTimeline(out, condition, diagnostics->timeline);
    }
    appendBreakdown(out, diagnostics->jico);
    out += "</div>\n";
  }
  appendInputs(out, condition);
  out += "</section>\n";
}

}  // namespace

// Position 12 gives "conditions/000012.html". Six digits is the least width, not a limit: a larger
// position simply gets a longer name. The buffer has room for the 20 digits of the largest 64-bit
// value, as 11 + 20 + 5 characters and the final null make 37 bytes.
std::string conditionPageName(std::size_t position) {
  char name[48];
  std::snprintf(name, sizeof name, "conditions/%06zu.html", position);
  return name;
}

// The rules for the condition page come after the common ones, so that they win where both are
// equally specific.
std::string conditionStyleSheet() {
  std::string css(assets::kPageCss);
  css += assets::kConditionCss;
  return css;
}

std::string_view conditionScript() { return assets::kConditionJs; }

// Makes the page that lies in the conditions folder. That is why the folder passed for style sheet
// and script is empty and the index is reached through "..".
std::string renderConditionPage(const CampaignResults& campaign, const ConditionResult& condition,
                                const PageNeighbours& neighbours) {
  std::string out;
  const std::size_t buckets =
      condition.diagnostics ? condition.diagnostics->timeline.buckets.size() : 0;
  // Only an estimate to avoid regrowing the string: 1000 plot entries and 500 buckets reserve
  // 24576 + 20000 + 50000 = 94576 bytes. A poor guess costs time or memory and never changes the
  // text.
  out.reserve(24576 + condition.plot.size() * 20 + buckets * 100);
  const std::string name = nameHtml(condition.name);
  const std::string outcome = outcomeWord(condition.outcome);
  // An HTML title can hold only text, no elements, so it is built apart from the heading's
  // nameHtml and has its own words for an empty name.
  std::string title = condition.name.empty() ? std::string("(no name)") : htmlText(condition.name);
  title += ": " + outcome;
  appendConditionHead(out, title, "", campaign.reportId);
  // The fragment uses the position counted from 0, the same number that goes into the section's
  // id. The address serves twice, in the header and as the section's link back to the table.
  std::string tableHref = "../index.html#row-";
  appendInteger(tableHref, condition.position);
  out += "<header>\n<p class=\"sub\"><a id=\"to-index\" href=\"" + tableHref + "\">";
  out += campaign.explain ? "jbmcheck-campaign --explain" : "jbmcheck campaign";
  out += "</a> started " + htmlText(campaign.startTime) + " \xC2\xB7 condition ";  // U+00B7
  appendInteger(out, condition.position + 1);
  // The total is given only if it can be right: position 4 of 10 conditions reads "condition 5 of
  // 10", while a count of 4 or less, 0 included, is left out.
  if (campaign.conditionsInFile > condition.position) {
    out += " of ";
    appendInteger(out, campaign.conditionsInFile);
  }
  out += " in the conditions file</p>\n";
  // The text before this ends in a line break, which withNeighbours depends on: it accepts the
  // line only at the start of a line.
  out += neighboursLine(neighbours);
  out += "<h1 id=\"condition-name\" data-outcome=\"" + outcome + "\">" + name + "</h1>\n";
  out += "<p class=\"sub\">campaign version " + htmlText(campaign.campaignVersion) +
         ", checker version " + htmlText(campaign.checkerVersion) + ", checker <code>" +
         htmlText(campaign.checkerPath) + "</code>, its SHA-256 " +
         hashHtml(campaign.checkerSha256) + "</p>\n</header>\n<main>\n";
  appendConditionSection(out, campaign, condition, tableHref);
  out += "</main>\n";
  appendChartScript(out, "");
  out += "</body>\n</html>\n";
  return out;
}

// Makes the page of a report on a single condition. It lies beside the conditions folder, not in
// it, so the style sheet and script are addressed through that folder. It has no neighbours line,
// and the campaign's facts carry ids so that they can be picked out one by one.
std::string renderExplainPage(const CampaignResults& results, const ConditionResult& condition) {
  std::string out;
  const std::size_t buckets =
      condition.diagnostics ? condition.diagnostics->timeline.buckets.size() : 0;
  out.reserve(24576 + condition.plot.size() * 20 + buckets * 100);
  const std::string outcome = outcomeWord(condition.outcome);
  std::string title = condition.name.empty() ? std::string("(no name)") : htmlText(condition.name);
  title += ": " + outcome;
  appendConditionHead(out, title, kConditionsFolder, results.reportId);
  out +=
      "<header>\n<p class=\"sub\">checked and explained by jbmcheck-campaign --explain, "
      "started <span id=\"start-time\">" +
      htmlText(results.startTime) + "</span></p>\n";
  out += "<h1 id=\"condition-name\" data-outcome=\"" + outcome + "\">" + nameHtml(condition.name) +
         "</h1>\n";
  out += "<p class=\"sub\">campaign version <span id=\"campaign-version\">" +
         htmlText(results.campaignVersion) +
         "</span>, checker version <span id=\"checker-version\">" +
         htmlText(results.checkerVersion) + "</span>, checker <code id=\"checker-path\">" +
         htmlText(results.checkerPath) + "</code>, its SHA-256 <span id=\"checker-sha256\">" +
         hashHtml(results.checkerSha256) + "</span></p>\n";
  out += "<p class=\"sub\">command line <code id=\"command-line\">" +
         htmlText(results.commandLine) + "</code></p>\n";
  // The report's other files, beside this page: what a program reads.
  out +=
      "<nav class=\"report-files\">files of this report: <a href=\"results.csv\">results.csv</a>, "
      "<a href=\"results.json\">results.json</a>, <a href=\"results.xml\">results.xml</a>";
  // Each link is written only where the condition has that data, so the list differs from report
  // to report, while the three result files above are always listed.
  if (condition.hasPlot) {
    out += ", <a href=\"" + plotCopyName(condition.position) + "\">the plot data</a>";
  }
  if (condition.diagnostics) {
    out += ", <a href=\"" + diagnosticsCopyName(condition.position) + "\">the diagnostics</a>";
  }
  out += "</nav>\n</header>\n<main>\n";
  appendConditionSection(out, results, condition, std::string_view());
  out += "</main>\n";
  appendChartScript(out, kConditionsFolder);
  out += "</body>\n</html>\n";
  return out;
}

// Puts `reportId` into a finished page: an id line already there is replaced, a missing one is
// inserted, and an empty id takes the line out. It returns false and leaves `out` as it was if the
// page does not begin with the expected head or if its id line has no end.
bool withReportId(std::string_view page, std::string_view reportId, std::string& out) {
  // Compared byte for byte, so a page head written with other text, even another line break, is
  // refused. The id line belongs directly after this, which is the only place searched.
  constexpr std::string_view kStart =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  if (!page.starts_with(kStart)) return false;
  std::size_t rest = kStart.size();
  // Skips the old line together with its line break, so that applying this repeatedly never piles
  // up id lines.
  if (page.substr(rest).starts_with(kReportIdMetaStart)) {
    const std::size_t end = page.find('\n', rest);
    if (end == std::string_view::npos) return false;
    rest = end + 1;
  }
  // Made apart and then moved into `out`, which may hold `page` itself.
  std::string replaced;
  replaced.reserve(page.size() + 64);
  replaced.append(page.substr(0, kStart.size()));
  if (!reportId.empty()) appendReportIdMeta(replaced, reportId);
  replaced.append(page.substr(rest));
  out = std::move(replaced);
  return true;
}

// Replaces the neighbours line of a finished page, which spares rendering the whole page again
// when only the links change. It returns false, with `out` untouched, unless exactly one such line
// is found.
bool withNeighbours(std::string_view page, const PageNeighbours& neighbours, std::string& out) {
  std::size_t line = std::string_view::npos;
  // A hit counts only if it begins a line and that line ends in "</nav>", so the same characters
  // in the middle of other text are passed over. The search goes on one character after each hit,
  // whether or not it counted.
  for (std::size_t at = page.find(kNeighboursStart); at != std::string_view::npos;
       at = page.find(kNeighboursStart, at + 1)) {
    if (at != 0 && page[at - 1] != '\n') continue;
    const std::size_t end = page.find('\n', at);
    if (end == std::string_view::npos || !page.substr(at, end - at).ends_with("</nav>")) continue;
    // With two candidates there is no telling which is the real one, so the page is refused rather
    // than changed in the wrong place.
    if (line != std::string_view::npos) return false;
    line = at;
  }
  if (line == std::string_view::npos) return false;
  // The search cannot fail here, as the loop took only lines with a line break. The + 1 drops that
  // break too, because neighboursLine brings its own.
  const std::size_t end = page.find('\n', line) + 1;
  // Made apart and then moved into `out`, which may hold `page` itself.
  std::string replaced;
  replaced.reserve(page.size() + 64);
  replaced.append(page.substr(0, line));
  replaced += neighboursLine(neighbours);
  replaced.append(page.substr(end));
  // After this `page` may refer to text that is gone, so everything needed from it has to be
  // copied before.
  out = std::move(replaced);
  return true;
}

}  // namespace jbmcheck::campaign
