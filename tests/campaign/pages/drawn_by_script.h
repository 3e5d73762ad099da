// What campaign/pages/assets/condition.js makes of a condition page's chart
// data, done the straightforward way: each path[data-columns] given its d and
// each polyline[data-points] its points, as the page looks in a browser, so
// that the tests read the curves and bands as before. The compact numbers
// are decoded one by one, the bands outlined by the corner rules written out
// again here, apart from chart_geometry.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jbmcheck::campaign::testing {

// The numbers of a compact text, nullopt for each '.'; none at all when the
// text is no such list.
inline std::optional<std::vector<std::optional<long>>> compactNumbers(std::string_view text) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::optional<long>> out;
  long value = 0;
  long scale = 1;
  for (const char c : text) {
    if (c == '.') {
      out.emplace_back();
      continue;
    }
    const std::size_t digit = kDigits.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    value += static_cast<long>(digit % 32) * scale;
    scale *= 32;
    if (digit >= 32) continue;
    out.emplace_back(value % 2 == 1 ? -(value - 1) / 2 : value / 2);
    value = 0;
    scale = 1;
  }
  if (scale != 1) return std::nullopt;
  return out;
}

inline std::string tenthsPx(long tenths) {
  std::string text = tenths < 0 ? "-" : "";
  const long magnitude = tenths < 0 ? -tenths : tenths;
  text += std::to_string(magnitude / 10);
  if (magnitude % 10 != 0) text += "." + std::to_string(magnitude % 10);
  return text;
}

inline std::string attributeOf(std::string_view element, std::string_view name) {
  const std::string start = " " + std::string(name) + "=\"";
  const std::size_t at = element.find(start);
  if (at == std::string_view::npos) return std::string();
  const std::size_t from = at + start.size();
  return std::string(element.substr(from, element.find('"', from) - from));
}

// The d of a band from its columns and the buckets' edges.
inline std::string bandPath(const std::vector<long>& edges, std::string_view columns) {
  const auto read = compactNumbers(columns);
  if (!read) return std::string();
  std::vector<std::optional<std::pair<long, long>>> buckets;  // top, bottom
  long top = 0;
  for (std::size_t i = 0; i < read->size(); ++i) {
    if (!(*read)[i]) {
      buckets.emplace_back();
      continue;
    }
    if (i + 1 >= read->size() || !(*read)[i + 1]) return std::string();
    top += *(*read)[i];
    buckets.emplace_back(std::make_pair(top, top + *(*read)[i + 1]));
    ++i;
  }
  if (edges.size() != buckets.size() + 1) return std::string();
  std::string d;
  for (std::size_t first = 0; first < buckets.size(); ++first) {
    if (!buckets[first]) continue;
    std::size_t last = first;
    while (last + 1 < buckets.size() && buckets[last + 1]) ++last;
    // Along the tops from the left, down, and back along the bottoms; a
    // corner where the outline goes on straight is left out.
    std::vector<std::pair<long, long>> corners = {{edges[first], buckets[first]->first}};
    for (std::size_t i = first; i < last; ++i) {
      if (buckets[i + 1]->first == buckets[i]->first) continue;
      corners.push_back({edges[i + 1], buckets[i]->first});
      corners.push_back({edges[i + 1], buckets[i + 1]->first});
    }
    corners.push_back({edges[last + 1], buckets[last]->first});
    corners.push_back({edges[last + 1], buckets[last]->second});
    for (std::size_t i = last; i > first; --i) {
      if (buckets[i - 1]->second == buckets[i]->second) continue;
      corners.push_back({edges[i], buckets[i]->second});
      corners.push_back({edges[i], buckets[i - 1]->second});
    }
    corners.push_back({edges[first], buckets[first]->second});
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const auto [x, y] = corners[i];
      if (i == 0) {
        d += "M" + tenthsPx(x) + " " + tenthsPx(y);
      } else if (y == corners[i - 1].second) {
        d += "H" + tenthsPx(x);
      } else if (x == corners[i - 1].first) {
        d += "V" + tenthsPx(y);
      } else {
        d += "L" + tenthsPx(x) + " " + tenthsPx(y);
      }
    }
    d += 'z';
    first = last;
  }
  return d;
}

// `page` as the script leaves it: the attribute each chart element's data
// stands for added after its data.
inline std::string drawnByScript(std::string page) {
  std::vector<long> edges;
  for (std::size_t at = 0; at < page.size();) {
    const std::size_t svg = page.find("<svg class=\"timeline\"", at);
    const std::size_t path = page.find(" data-columns=\"", at);
    const std::size_t line = page.find(" data-points=\"", at);
    const std::size_t next = std::min({svg, path, line});
    if (next == std::string::npos) break;
    const std::size_t end = page.find('>', next);
    if (end == std::string::npos) break;
    if (next == svg) {
      edges.clear();
      long x = 0;
      const auto steps = compactNumbers(attributeOf(page.substr(svg, end - svg), "data-edges"));
      if (steps) {
        for (const auto& step : *steps) edges.push_back(x += step.value_or(0));
      }
      at = end;
      continue;
    }
    const std::size_t valueEnd = page.find('"', page.find('"', next) + 1) + 1;
    std::string added;
    if (next == path) {
      added = " d=\"" +
              bandPath(edges, attributeOf(page.substr(next, end - next), "data-columns")) + "\"";
    } else {
      const auto read = compactNumbers(attributeOf(page.substr(next, end - next), "data-points"));
      std::string points;
      long x = 0;
      long y = 0;
      for (std::size_t i = 0; read && i + 1 < read->size(); i += 2) {
        x += (*read)[i].value_or(0);
        y += (*read)[i + 1].value_or(0);
        if (!points.empty()) points += ' ';
        points += tenthsPx(x) + "," + tenthsPx(y);
      }
      added = " points=\"" + points + "\"";
    }
    page.insert(valueEnd, added);
    at = valueEnd + added.size();
  }
  return page;
}

}  // namespace jbmcheck::campaign::testing
