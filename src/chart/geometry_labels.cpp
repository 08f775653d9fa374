// Chart geometry: number formatting, axis annotations, data labels, the
// legend layout and the assembly of a whole chart drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

#include "base/limits.h"
#include "base/number_text.h"
#include "chart/frame.h"
#include "chart/geometry.h"
#include "chart/geometry_internal.h"
#include "chart/readers.h"

namespace kavlo::chart {

namespace {

constexpr ChartColor kGridColour{0.7, 0.7, 0.7, 1};
constexpr ChartColor kAxisColour{0, 0, 0, 1};

// An open two-point path with a stroke and no fill. Gridlines, axis lines and tick marks are built
// from it. The dash lengths are handed on in points, so a caller with a dash stated in line widths
// has to scale it first, as line_paint does.
ChartPath segment_path(double x0, double y0, double x1, double y1, const ChartColor& c, double width,
                       std::vector<double> dash = {}) {
  return ChartPath{polyline_path({{x0, y0}, {x1, y1}}, false), std::nullopt, c, width, std::move(dash)};
}

}  // namespace

// --- numbers

namespace {

// The one error for a format code this file cannot apply. format_number_with_code passes it on,
// and format_number_or_general turns it into a General text and a note, so refusing a code in the
// helpers below does not by itself stop a chart from being drawn.
ChartError unsupported_code(std::string_view code) {
  return invalid_value("c:numFmt/@formatCode projection", std::string(code));
}

// The sections of a format code, split at the semicolons outside quotes,
// escapes and brackets.
std::vector<std::string_view> code_sections(std::string_view code) {
  // The result holds at least one section, since the rest after the last semicolon is pushed even
  // when it is empty; format_number_with_code relies on that when it takes sections[0]. The code
  // `0;"a;b";@` gives three sections, because the semicolon inside the quotes is passed over. The
  // views point into `code`, which has to outlive them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool quoted = false, bracket = false;
  for (std::size_t k = 0; k < code.size(); ++k) {
    const char c = code[k];
    if (quoted) {
      quoted = c != '"';
    } else if (bracket) {
      bracket = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after a backslash, underscore or star belongs to it, so it is stepped over
      // here; otherwise an escaped semicolon, quote or bracket would split the code or open a
      // quoted run.
      ++k;
    } else if (c == ';') {
      out.push_back(code.substr(start, k - start));
      start = k + 1;
    }
  }
  out.push_back(code.substr(start));
  return out;
}

// Setting bit 0x20 folds an ASCII capital onto its small letter, and no character other than the
// two cases of a letter folds onto that letter, so the comparison is exact. The length test comes
// first and keeps the loop within the view.
bool equals_general(std::string_view s) {
  if (s.size() != 7) return false;
  static constexpr std::string_view kGeneral = "general";
  for (std::size_t k = 0; k < 7; ++k)
    if (static_cast<char>(s[k] | 0x20) != kGeneral[k]) return false;
  return true;
}

// The digits of |x| with `decimals` places, grouped by thousands when
// asked, the integer part padded to `min_integer` digits.
std::string fixed_digits(double x, std::size_t decimals, std::size_t optional_decimals, std::size_t min_integer,
                         bool grouped) {
  // Halves round away from zero, as the authoring application shows them.
  const std::size_t places = decimals + optional_decimals;
  // The value is rounded here before snprintf sees it, because snprintf rounds the exact binary
  // value and takes a tie to the even digit: 2.5 with no decimals becomes 3 here, where "%.0f"
  // alone would print 2. Above 15 places, or when the scaling overflows to infinity, the unrounded
  // value is printed instead.
  double shown = std::fabs(x);
  if (places <= 15) {
    const double scale = std::pow(10.0, static_cast<double>(places));
    const double rounded = std::round(shown * scale) / scale;
    if (std::isfinite(rounded)) shown = rounded;
  }
  // The largest finite double has 309 digits before the point, so 400 characters beyond the
  // decimals hold those digits, the point and the terminator, and the text is not cut off. The
  // resize below then drops the unused tail.
  std::string text(places + 400, '\0');
  const int n = std::snprintf(text.data(), text.size(), "%.*f", static_cast<int>(places), shown);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t dot = text.find('.');
  std::string integer = text.substr(0, dot);
  // The decimals were printed at full length, required and optional together; trailing zeros are
  // then taken off down to the required count. With one required and two optional places 1.5
  // prints as 1.500 and ends as 1.5, while 2 ends as 2.0.
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  while (fraction.size() > decimals && fraction.back() == '0') fraction.pop_back();
  // Without a required integer digit a zero before the point is dropped, so 0.5 under `#.0`
  // becomes .5, and 0 under `#` becomes an empty text.
  if (integer == "0" && min_integer == 0) integer.clear();
  while (integer.size() < min_integer) integer.insert(integer.begin(), '0');
  if (grouped && integer.size() > 3) {
    std::string g;
    // `lead` is the length of the first group when the digits do not divide by three: 1234567 has
    // a lead of 1 and becomes 1,234,567, while 123456 has a lead of 0 and becomes 123,456.
    const std::size_t lead = integer.size() % 3;
    for (std::size_t k = 0; k < integer.size(); ++k) {
      // The test `k >= lead` is needed because the subtraction is unsigned: in 12345 the lead is
      // 2, and at k = 1 the difference wraps to a huge number that divides by three, which would
      // put a comma after the first digit.
      if (k && (k - lead) % 3 == 0 && k >= lead) g.push_back(',');
      g.push_back(integer[k]);
    }
    if (!g.empty() && g.front() == ',') g.erase(0, 1);
    integer = std::move(g);
  }
  return fraction.empty() ? integer : integer + "." + fraction;
}

// One section applied to |x| (the sign is the caller's).
ChartResult<std::string> format_section(std::string_view code, std::string_view section, double x) {
  // The section is read once from left to right. Literal text gathers in `prefix` until a digit
  // placeholder or General is met and in `suffix` after it, while the placeholders themselves are
  // just counted; the number is formatted at the end from those counts and set between the two.
  // Text between two runs of placeholders therefore has no place to go, and such a code is
  // refused.
  std::string prefix, suffix;
  bool digits_seen = false, after_digits = false, dot = false, grouped = false, general = false;
  std::size_t min_integer = 0, decimals = 0, optional_decimals = 0, scale_commas = 0, percents = 0;
  auto literal = [&](std::string_view text) {
    if (digits_seen || general) {
      after_digits = true;
      suffix += text;
    } else {
      prefix += text;
    }
  };
  for (std::size_t k = 0; k < section.size(); ++k) {
    const char c = section[k];
    // General is looked for before the switch, as its letter e would otherwise be refused there as
    // an exponent. Six characters are skipped here and the loop's own step takes the seventh.
    if (k + 7 <= section.size() && equals_general(section.substr(k, 7))) {
      general = true;
      k += 6;
      continue;
    }
    switch (c) {
      case '"': {
        const std::size_t close = section.find('"', k + 1);
        if (close == std::string_view::npos) return std::unexpected(unsupported_code(code));
        // The quoted text is copied as it stands, so letters and placeholders inside it have no
        // meaning; `k` moves to the closing quote and the loop steps past it. An opening quote
        // without a partner makes the code unusable.
        literal(section.substr(k + 1, close - k - 1));
        k = close;
        break;
      }
      case '\\':
        if (k + 1 < section.size()) literal(section.substr(++k, 1));
        break;
      case '_':
        // An underscore asks for a gap as wide as the character after it. That character is
        // skipped and one plain space is written in its place.
        ++k;
        literal(" ");
        break;
      // A star asks for its next character to fill the cell. A label has no cell to fill, so both
      // characters are dropped.
      case '*': ++k; break;
      case '[': {
        const std::size_t close = section.find(']', k);
        if (close == std::string_view::npos) return std::unexpected(unsupported_code(code));
        // Of the bracketed parts, a currency part adds its text, elapsed hours, minutes or seconds
        // refuse the code, and the rest is passed over without adding to the text.
        const std::string_view inside = section.substr(k + 1, close - k - 1);
        if (!inside.empty() && inside.front() == '$') {
          // [$€-407]: the currency text before the locale.
          literal(inside.substr(1, inside.find('-') == std::string_view::npos ? std::string_view::npos
                                                                               : inside.find('-') - 1));
        } else if (!inside.empty() && (inside.front() == 'h' || inside.front() == 'm' || inside.front() == 's')) {
          return std::unexpected(unsupported_code(code));
        }
        k = close;
        break;
      }
      case '0':
      case '#':
      case '?':
        // A placeholder after literal text that followed the digits would need a number split
        // around that text, as in `000-000`; this is refused rather than printed wrongly.
        if (after_digits) return std::unexpected(unsupported_code(code));
        digits_seen = true;
        // A comma is first counted as a scaling comma and turns into a grouping one when another
        // placeholder follows it. In `#,##0` the count goes to 1 and the next # resets it and sets
        // `grouped`; in `0,,` nothing follows, so two scaling commas remain and 1234567 is shown
        // as 1.
        if (scale_commas) {
          grouped = true;
          scale_commas = 0;
        }
        // Behind the decimal point a 0 is a required place, and # and ? are optional ones whose
        // trailing zeros fixed_digits drops. Before the point, 0 and ? both count toward the
        // digits the integer is padded to, and # does not.
        if (dot) (c == '0' ? decimals : optional_decimals) += 1;
        else if (c != '#') ++min_integer;
        break;
      case '.':
        if (digits_seen && !dot && !after_digits) dot = true;
        else literal(".");
        break;
      case ',':
        if (digits_seen && !dot && !after_digits) ++scale_commas;
        else literal(",");
        break;
      case '%':
        ++percents;
        // The sign is written where it stands in the code, while its effect on the value is
        // counted and applied after the loop, since the value must be scaled before it is rounded.
        literal("%");
        break;
      case 'E':
      case 'e':
      case 'y':
      case 'Y':
      case 'm':
      case 'M':
      case 'd':
      case 'D':
      case 'h':
      case 'H':
      case 's':
      case 'S':
      case '/':
      case '@': return std::unexpected(unsupported_code(code));
      default: {
        // A literal character; a multi-byte character is copied whole.
        std::size_t length = 1;
        // The lead byte of a UTF-8 character gives its length, and the character is copied as a
        // whole so that its later bytes are not read as characters of the code. The view's substr
        // stops at the end of the section if the character is cut short there.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0) length = 4;
        else if (byte >= 0xE0) length = 3;
        else if (byte >= 0xC0) length = 2;
        literal(section.substr(k, length));
        k += length - 1;
        break;
      }
    }
  }
  // This bounds the size of the buffer fixed_digits allocates and keeps the number of places
  // within the int that snprintf takes.
  if (decimals + optional_decimals > 65535) return std::unexpected(unsupported_code(code));
  // Scaling comes before formatting so that rounding applies to the number shown: 0.256 under `0%`
  // becomes 25.6 and prints as 26%. A very large value can overflow on the way, which the check
  // below reports as an error instead of printing inf.
  for (std::size_t k = 0; k < percents; ++k) x *= 100;
  for (std::size_t k = 0; k < scale_commas; ++k) x /= 1000;
  if (!std::isfinite(x)) return std::unexpected(invalid_value("c:numFmt value", base::shortest_decimal(x)));
  // A section without placeholders or General leaves the body empty, so a section made of quoted
  // text shows that text alone, and an empty one shows nothing: under `0;;` zeros and negative
  // numbers vanish.
  std::string body;
  if (general) body = base::shortest_decimal(std::fabs(x));
  else if (digits_seen) body = fixed_digits(x, decimals, optional_decimals, min_integer, grouped);
  return prefix + body + suffix;
}

// Whether a section shows a date or a time: a y, m, d, h or s outside
// quotes, escapes and brackets.
bool is_date_section(std::string_view section) {
  // This chooses between format_date_section and format_section. It skips the same quoted, escaped
  // and bracketed parts as they do, so that the d in `0" days"` does not make a date of a number.
  for (std::size_t k = 0; k < section.size(); ++k) {
    const char c = static_cast<char>(section[k] | 0x20);
    if (section[k] == '"') {
      const std::size_t close = section.find('"', k + 1);
      // An unclosed quote or bracket is answered with false, which sends the section to
      // format_section, where the code is refused.
      if (close == std::string_view::npos) return false;
      k = close;
    } else if (section[k] == '\\' || section[k] == '_' || section[k] == '*') {
      ++k;
    } else if (section[k] == '[') {
      const std::size_t close = section.find(']', k);
      if (close == std::string_view::npos) return false;
      k = close;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
      return true;
    }
  }
  return false;
}

// Indexed by the month less one and by a weekday that counts from Sunday as 0, as serial_date
// fills them. Short forms are cut from the front of these names, which works by bytes because the
// names are plain ASCII.
constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The defaults describe day 0 of the date system, the one serial without a calendar day, so
// serial_date can return them with just the time and the weekday filled in.
struct DateParts {
  int year = 1900, month = 1, day = 0, weekday = 0, hour = 0, minute = 0, second = 0;
};

// A serial day number of the 1900 date system as its calendar parts. The
// system counts a 29 February 1900 (day 60) that the calendar lacks; days
// after it are one later than the calendar's count from 31 December 1899.
std::optional<DateParts> serial_date(double serial) {
  // The test is written as a negated comparison so that NaN, which compares false with everything,
  // is refused together with negative numbers.
  if (!(serial >= 0) || serial >= 2958466) return std::nullopt;  // before 1900 or after 9999
  const auto days = static_cast<std::int64_t>(std::floor(serial));
  // The time is rounded to whole seconds, and a time just before midnight can round up to a full
  // day. It is then carried: 1.999999 gives 86399.91 seconds, which rounds to 86400 and becomes
  // day 2 at 00:00:00, not an hour of 24.
  std::int64_t seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
  std::int64_t whole = days;
  if (seconds >= 86400) {
    seconds -= 86400;
    ++whole;
  }
  DateParts out;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  // The true 1 January 1900 was a Monday; counting it as Sunday makes up for the added 29
  // February, so that the weekdays are right from day 61 on: (61 + 6) % 7 is 4, Thursday, which 1
  // March 1900 was.
  out.weekday = static_cast<int>((whole + 6) % 7);  // day 1, 1 January 1900, was a Sunday in this count
  if (whole == 0) return out;  // 0 January 1900
  // Day 60 has to be answered before the calendar arithmetic below, which knows no 29 February
  // 1900 and could not produce it.
  if (whole == 60) {
    out.month = 2;
    out.day = 29;
    return out;
  }
  // Days from 1 January 1970: day 61 is 1 March 1900, 30 December 1899 plus
  // its number (the days before 29 February one day later).
  std::int64_t z = (whole < 60 ? whole + 1 : whole) - 25569;
  // The civil date of a day count (days since 1 March of year 0).
  z += 719468;
  // The day count is split into 400-year blocks of 146097 days, then into a year and a day of a
  // year that begins on 1 March, which puts the leap day last. For serial 45000 the count is
  // 738899: era 5, day 8414 of it, year 23, day 14 of that year, month 0 counted from March, so 15
  // March 2023. January and February belong to the March-based year before, hence the 1 added to
  // their year.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = static_cast<int>(yoe + era * 400 + (out.month <= 2 ? 1 : 0));
  return out;
}

// For values from 0 up: 7 becomes 07, and a number of two or more digits stays as it is.
std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// One date section applied to a serial day number: years (yy, yyyy),
// months (m, mm, mmm, mmmm, mmmmm), days (d, dd, ddd, dddd), hours,
// minutes (an m after an h or before an s), seconds and AM/PM, with the
// literals of a number section. Elapsed times ([h]) and fractions of a
// second are refused.
ChartResult<std::string> format_date_section(std::string_view code, std::string_view section, double x) {
  // The work goes in three passes: the section is cut into tokens, each m is settled as month or
  // minutes, and the tokens are written out. The meaning of an m depends on a token after it, and
  // the form of an hour on an AM/PM mark that may come later, so nothing can be written during the
  // first pass. A value outside the date system is refused before that.
  const auto date = serial_date(x);
  if (!date) return std::unexpected(unsupported_code(code));
  struct Token {
    char kind;  // y m d h s a (AM/PM), n (minutes), or 0 for literal text
    std::size_t count;
    std::string text;
  };
  std::vector<Token> tokens;
  bool twelve_hour = false;
  for (std::size_t k = 0; k < section.size(); ++k) {
    const char c = section[k];
    const char lower = static_cast<char>(c | 0x20);
    if (c == '"') {
      const std::size_t close = section.find('"', k + 1);
      if (close == std::string_view::npos) return std::unexpected(unsupported_code(code));
      tokens.push_back({0, 0, std::string(section.substr(k + 1, close - k - 1))});
      k = close;
    } else if (c == '\\') {
      if (k + 1 < section.size()) tokens.push_back({0, 0, std::string(section.substr(++k, 1))});
    } else if (c == '_') {
      ++k;
      tokens.push_back({0, 0, " "});
    } else if (c == '*') {
      ++k;
    } else if (c == '[') {
      const std::size_t close = section.find(']', k);
      if (close == std::string_view::npos) return std::unexpected(unsupported_code(code));
      const std::string_view inside = section.substr(k + 1, close - k - 1);
      if (!inside.empty() && inside.front() == '$') {
        const std::size_t dash = inside.find('-');
        tokens.push_back({0, 0, std::string(inside.substr(1, dash == std::string_view::npos ? dash : dash - 1))});
      } else if (!inside.empty() && (inside.front() | 0x20) != 'h' && (inside.front() | 0x20) != 'm' &&
                 (inside.front() | 0x20) != 's') {
        // A colour or a condition.
      } else {
        return std::unexpected(unsupported_code(code));
      }
      k = close;
    } else if (section.substr(k, 5) == "AM/PM" || section.substr(k, 5) == "am/pm") {
      // The whole mark is taken as one token; read letter by letter, its M would count as a month.
      // `count` holds 5 for AM/PM and 3 for A/P, which is how the output pass tells the two forms
      // apart.
      tokens.push_back({'a', 5, {}});
      twelve_hour = true;
      k += 4;
    } else if (section.substr(k, 3) == "A/P" || section.substr(k, 3) == "a/p") {
      tokens.push_back({'a', 3, {}});
      twelve_hour = true;
      k += 2;
    } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
      // A run of one letter in either case is a single token, and its length picks the form: d is
      // 5, dd is 05, ddd is Fri. The loop adds the last step itself, so `k` moves on by one less
      // than the run.
      std::size_t n = 1;
      while (k + n < section.size() && (section[k + n] | 0x20) == lower) ++n;
      tokens.push_back({lower, n, {}});
      k += n - 1;
    } else if (c == '0' || c == '#' || c == '?' || c == '@' || lower == 'e') {
      // A digit placeholder has no meaning in a date here. This is also what refuses fractions of
      // a second, as in `ss.00`: the point is a literal, and the 0 after it ends the attempt.
      return std::unexpected(unsupported_code(code));
    } else {
      std::size_t length = 1;
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0xF0) length = 4;
      else if (byte >= 0xE0) length = 3;
      else if (byte >= 0xC0) length = 2;
      tokens.push_back({0, 0, std::string(section.substr(k, length))});
      k += length - 1;
    }
  }
  // An m right after an hour or right before a second is minutes.
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    // A run of three or more m is a month name or initial whatever stands around it, so it is left
    // alone.
    if (tokens[k].kind != 'm' || tokens[k].count > 2) continue;
    // The two loops step over literal tokens on both sides to find the nearest real ones. In
    // `yyyy-mm-dd hh:mm` the first mm lies between y and d and stays a month, while the second
    // follows h across the colon and becomes minutes; in `mm:ss` the s after it decides.
    std::size_t before = k, after = k + 1;
    while (before > 0 && tokens[before - 1].kind == 0) --before;
    while (after < tokens.size() && tokens[after].kind == 0) ++after;
    if ((before > 0 && tokens[before - 1].kind == 'h') || (after < tokens.size() && tokens[after].kind == 's'))
      tokens[k].kind = 'n';
  }
  std::string out;
  // A twelve-hour clock has no hour 0: midnight and noon both show as 12, and 13 shows as 1.
  const int hour12 = date->hour % 12 == 0 ? 12 : date->hour % 12;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case 0: out += t.text; break;
      // One or two letters give the year's last two digits, three or more the full year.
      case 'y': out += t.count <= 2 ? two_digits(date->year % 100) : std::to_string(date->year); break;
      case 'm':
        // Lengths 1, 2, 3 and 5 have forms of their own, being the number, the padded number, the
        // short name and the initial; length 4 and anything longer give the full name.
        if (t.count == 1) out += std::to_string(date->month);
        else if (t.count == 2) out += two_digits(date->month);
        else if (t.count == 3) out += kMonthNames[date->month - 1].substr(0, 3);
        else if (t.count == 5) out += kMonthNames[date->month - 1].substr(0, 1);
        else out += kMonthNames[date->month - 1];
        break;
      case 'd':
        if (t.count == 1) out += std::to_string(date->day);
        else if (t.count == 2) out += two_digits(date->day);
        else if (t.count == 3) out += kDayNames[date->weekday].substr(0, 3);
        else out += kDayNames[date->weekday];
        break;
      case 'h': {
        // `twelve_hour` was set while the tokens were cut, so it holds for an hour that stands
        // before its AM/PM mark as well.
        const int h = twelve_hour ? hour12 : date->hour;
        out += t.count == 1 ? std::to_string(h) : two_digits(h);
        break;
      }
      case 'n': out += t.count == 1 ? std::to_string(date->minute) : two_digits(date->minute); break;
      case 's': out += t.count == 1 ? std::to_string(date->second) : two_digits(date->second); break;
      case 'a':
        if (t.count == 5) out += date->hour < 12 ? "AM" : "PM";
        else out += date->hour < 12 ? "A" : "P";
        break;
      default: break;
    }
  }
  return out;
}

}  // namespace

// The entry point for one number and one code. It picks the section by the sign of the value and
// hands it to the date or the number formatter. Two sections mean zero and above, then negative; a
// third is for zero; a fourth, for text, is allowed but not used for a number. An empty code
// counts as General.
ChartResult<std::string> format_number_with_code(std::string_view code, double x) {
  if (!std::isfinite(x)) return std::unexpected(invalid_value("c:numFmt value", base::shortest_decimal(x)));
  if (code.empty() || equals_general(code)) return base::shortest_decimal(x);
  const std::vector<std::string_view> sections = code_sections(code);
  if (sections.size() > 4) return std::unexpected(unsupported_code(code));
  std::string_view section = sections[0];
  bool signed_by_section = false;
  if (x < 0 && sections.size() >= 2) {
    // A section made for negative numbers shows the sign its own way, so no minus is added for it
    // later: -5 under `0;(0)` reads (5), while under the single section `0` it reads -5.
    section = sections[1];
    signed_by_section = true;
  } else if (x == 0 && sections.size() >= 3) {
    section = sections[2];
  }
  // The date formatter receives the value with its sign, so a negative number under a date code is
  // refused, as the date system has no day for it.
  if (is_date_section(section)) return format_date_section(code, section, x);
  KAVLO_TRY_ASSIGN(auto text, format_section(code, section, x));
  // The minus sign stays when the value is shown as other than zero.
  if (x < 0 && !signed_by_section && text.find_first_of("123456789") != std::string::npos) text.insert(0, "-");
  return text;
}

// The forgiving form of format_number_with_code: it gives a text in either case and reports an
// unusable code through `notes`. A note is added once however many labels share the code, since an
// equal one is looked for first. With a null `notes` the fallback is silent, which
// build_chart_drawing uses for its trial layout.
std::string format_number_or_general(std::string_view code, double value, std::vector<std::string>* notes) {
  if (auto text = format_number_with_code(code, value)) return std::move(*text);
  if (notes) {
    std::string note = "chart number format `" + std::string(code) + "` is drawn as General";
    if (std::find(notes->begin(), notes->end(), note) == notes->end()) notes->push_back(std::move(note));
  }
  return base::shortest_decimal(value);
}

// The strict form, which hands an unusable code back as an error and leaves the choice to the
// caller. A missing format counts as General.
ChartResult<std::string> format_chart_number(const std::optional<NumberFormat>& format, double value) {
  return format_number_with_code(format ? std::string_view(format->format_code) : std::string_view("General"), value);
}

// The category labels of one series as pairs of point index and text. Strings are taken as cached,
// and numbers are formatted with `format` when it is given, else with the cache's own code. A
// series without categories gives an empty list, which is no error. A source that is not a string
// reference has to be a number reference, as std::get throws otherwise.
ChartResult<std::vector<std::pair<std::uint32_t, std::string>>> collect_series_category_texts(
    const ChartSeriesModel& series, const std::optional<NumberFormat>& format, std::vector<std::string>* notes) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  if (!series.category_source) return out;
  if (const auto* s = std::get_if<StringReference>(&series.category_source->reference)) {
    // The cached indexes are used when there is one for each text; if the counts differ they
    // cannot be matched, and the texts are numbered 0, 1, 2 by their order.
    const bool indexed = s->cache.point_indexes.size() == s->texts.size();
    for (std::size_t k = 0; k < s->texts.size(); ++k)
      out.emplace_back(indexed ? s->cache.point_indexes[k] : static_cast<std::uint32_t>(k), s->texts[k]);
    return out;
  }
  const auto& n = std::get<NumberReference>(series.category_source->reference);
  const std::string_view code = format ? std::string_view(format->format_code) : std::string_view(n.format_code);
  // Stricter than format_number_with_code, which reads an empty code as General: here an empty
  // code ends the call with an error, as does a category value that is not finite.
  // without_nonfinite_points is what takes such values out beforehand.
  if (code.empty()) return std::unexpected(invalid_value("c:numFmt/@formatCode", ""));
  const SeriesValues values = read_number_cache(n);
  for (const auto& [i, v] : values.points) {
    if (!std::isfinite(v)) return std::unexpected(invalid_value("c:numFmt value", base::shortest_decimal(v)));
    out.emplace_back(i, format_number_or_general(code, v, notes));
  }
  return out;
}

// --- axis annotations

namespace {

// A line ready for drawing, with the fallbacks already applied and the dash in points rather than
// in line widths.
struct DrawnLine {
  ChartColor colour;
  double width = 0;
  std::vector<double> dash;  // points
};

// A line in the file's paint, else in `colour` at `width`; none when hidden.
std::optional<DrawnLine> line_paint(const std::optional<LinePaint>& paint, const ChartColor& colour, double width) {
  // No paint and a hidden paint are different cases: without paint the default line is drawn,
  // while a hidden one gives no line at all. A paint without a positive width keeps its colour and
  // takes the default width.
  if (!paint) return DrawnLine{colour, width, {}};
  if (paint->hidden) return std::nullopt;
  DrawnLine out{ChartColor{paint->red, paint->green, paint->blue, paint->alpha}, paint->width > 0 ? paint->width : width,
                paint->dash};
  // The paint states its dashes as multiples of the line width, so they are scaled by the width
  // chosen above: {3, 1} at 0.75 points becomes {2.25, 0.75}. Scaling before the width is settled
  // would give wrong lengths for a paint that states none.
  for (double& d : out.dash) d *= out.width;
  return out;
}

void gridline_item(const PlotRect& p, AxisPosition position, double c, std::vector<ChartPath>& out,
                   const std::optional<LinePaint>& paint = std::nullopt) {
  // `c` is a position along the axis. For an axis at the left or right it is a y and the line runs
  // across the plot; for one at the top or bottom it is an x and the line runs from top to bottom.
  // A hidden paint draws nothing.
  const auto line = line_paint(paint, kGridColour, 0.5);
  if (!line) return;
  if (position == AxisPosition::Left || position == AxisPosition::Right)
    out.push_back(segment_path(p.x, c, p.x + p.width, c, line->colour, line->width, line->dash));
  else
    out.push_back(segment_path(c, p.y, c, p.y + p.height, line->colour, line->width, line->dash));
}

// The first length reaches into the plot and the second out of it, in points.
std::pair<double, double> tick_lengths(TickMark kind) {
  switch (kind) {
    case TickMark::Cross: return {2, 2};
    case TickMark::In: return {4, 0};
    case TickMark::Out: return {0, 4};
    case TickMark::None: break;
  }
  return {0, 0};
}

void tick_mark_item(const PlotRect& p, AxisPosition position, TickMark kind, double c, std::vector<ChartPath>& out) {
  if (kind == TickMark::None) return;
  const auto [i, o] = tick_lengths(kind);
  // The page's y grows downward, so "into the plot" is a plus at the top and left edges and a
  // minus at the bottom and right ones; that is why the signs of `i` and `o` swap between the
  // cases.
  const double x0 = p.x, x1 = p.x + p.width, y0 = p.y, y1 = p.y + p.height;
  switch (position) {
    case AxisPosition::Left: out.push_back(segment_path(x0 + i, c, x0 - o, c, kAxisColour, 1)); break;
    case AxisPosition::Right: out.push_back(segment_path(x1 - i, c, x1 + o, c, kAxisColour, 1)); break;
    case AxisPosition::Top: out.push_back(segment_path(c, y0 + i, c, y0 - o, kAxisColour, 1)); break;
    case AxisPosition::Bottom: out.push_back(segment_path(c, y1 - i, c, y1 + o, kAxisColour, 1)); break;
  }
}

// The data range an axis has to cover. A scatter plot has one range for x and one for y, and the
// family's first axis id marks the x axis; an axis with another id takes the y range. In the other
// families the axes share one domain, and a family without a domain has no axis to scale, which is
// reported as an error.
ChartResult<ValueRange> axis_value_range(const PlotFamily& family, std::int64_t axis_id, DisplayBlanksAs blanks) {
  if (family.kind == PlotFamilyKind::Scatter) {
    KAVLO_TRY_ASSIGN(auto ranges, scatter_data_ranges(family, blanks));
    if (!family.axis_ids.empty() && family.axis_ids[0] == axis_id) return ranges.first;
    return ranges.second;
  }
  KAVLO_TRY_ASSIGN(auto domain, family_value_domain(family, blanks));
  if (!domain) return std::unexpected(invalid_value("chart axis", "axis-free plot supplied an axis"));
  return *domain;
}

// A tick value as its label shows it: a multiple of the step carries the
// step's rounding error (3 x 0.2 is 0.6000000000000001), so the value is
// written from its 15 significant digits, which drop that error.
double tick_label_value(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  // Rounding to 15 digits can push a value next to the largest double past it, and reading it back
  // then gives infinity; the value itself is kept in that case.
  const double shown = std::strtod(buffer, nullptr);
  return std::isfinite(shown) ? shown : v;
}

// With a look the scale also depends on how long the axis is and how large its text is, so
// set_axis_lengths has to have run for the plot in question. Without one, as for radar charts, it
// follows from the data and the stated bounds. The flags passed beside the bounds tell a stated 0
// from a missing bound, which is passed as 0 too.
ChartResult<AxisScale> value_axis_scale(const PlotFamily& family, const ChartAxis& axis, DisplayBlanksAs blanks,
                                        const AxisLook* look = nullptr, bool pad = true) {
  KAVLO_TRY_ASSIGN(auto range, axis_value_range(family, axis.id, blanks));
  const auto& s = axis.scaling;
  if (look)
    return value_axis_scale_for(family, axis, range.low, range.high, look->major_unit, look->length, look->text.size,
                                pad);
  return build_axis_scale(s.min.has_value(), s.max.has_value(), range.low, range.high, s.min ? s.min->value : 0,
                          s.max ? s.max->value : 0);
}

// The format code of an axis: its own, or with sourceLinked the code of the
// first series' cache.
std::string_view axis_format_code(const PlotFamily& family, const ChartAxis& axis, bool values) {
  // The returned view points into the axis, the family or a literal, so both arguments have to
  // outlive it. A format linked to its source is used just as a fallback, when the first series
  // holds no number cache to take the code from.
  if (axis.number_format && !axis.number_format->source_linked) return axis.number_format->format_code;
  if (!family.series.empty()) {
    const ChartSeriesModel& first = family.series.front();
    const ChartDataSource* source = values ? &first.value_source
                                           : first.category_source ? &*first.category_source : nullptr;
    // The first axis of a scatter plot shows x values, which the series keeps as its category
    // source, so the code is taken from there although this is a value axis.
    if (family.kind == PlotFamilyKind::Scatter && values && axis.id == (family.axis_ids.empty() ? 0 : family.axis_ids[0]))
      source = first.category_source ? &*first.category_source : nullptr;
    if (source)
      if (const auto* r = std::get_if<NumberReference>(&source->reference)) return r->format_code;
  }
  return axis.number_format ? std::string_view(axis.number_format->format_code) : std::string_view("General");
}

ChartResult<std::map<std::uint32_t, std::string>> category_texts(const PlotFamily& family, const ChartAxis& axis,
                                                                 std::vector<std::string>* notes = nullptr) {
  // The labels come from the first series alone. A category it does not name is missing from the
  // map, and the caller draws the category without a label. If an index occurs twice, the later
  // text wins.
  std::map<std::uint32_t, std::string> out;
  if (family.series.empty()) return out;
  KAVLO_TRY_ASSIGN(auto texts, collect_series_category_texts(family.series.front(), axis.number_format, notes));
  for (auto& [i, t] : texts) out[i] = std::move(t);
  return out;
}

}  // namespace

// Builds the axis lines, gridlines, tick marks and tick labels for one plot rectangle. Radar
// charts take a branch of their own and return early. build_chart_drawing calls this twice, first
// on a trial rectangle to measure the labels and then on the final one, so the result may depend
// on nothing but the arguments.
ChartResult<AxisAnnotations> build_axis_annotations(const PlotFamily& family, const std::vector<ChartAxis>& axes,
                                                    const PlotRect& p, DisplayBlanksAs blanks, const ChartLook* look,
                                                    std::vector<std::string>* notes) {
  AxisAnnotations out;
  const bool radar = family.kind == PlotFamilyKind::Radar;
  std::uint32_t n = 1;
  if (radar || !family.series.empty()) {
    // The category count is worked out just where something uses it, for a radar chart or a
    // category or date axis that is drawn. Otherwise `n` stays 1, and a count that cannot be had
    // does not fail a chart that has no need of it.
    bool needed = radar;
    for (const auto& a : axes) needed = needed || (!a.deleted && a.kind != AxisKind::Value);
    if (needed) {
      KAVLO_TRY_ASSIGN(n, logical_point_count(family.series));
    }
  }
  const double x0 = p.x, x1 = p.x + p.width, y0 = p.y, y1 = p.y + p.height;
  if (radar) {
    // Checked ahead of the loops below, whose work and output grow with the count.
    if (n > base::kMaxChartAnnotatedCategories)
      return std::unexpected(invalid_value("c:radarChart annotations", "logical category count " + std::to_string(n) +
                                                                           " exceeds " +
                                                                           std::to_string(base::kMaxChartAnnotatedCategories)));
    const ChartPoint centre{p.x + p.width / 2, p.y + p.height / 2};
    const double radius = std::min(p.width, p.height) / 2;
    // Spoke 0 points straight up and the rest follow clockwise, since y grows downward: with four
    // categories spoke 0 is at -90 degrees, direction (0, -1), and spoke 1 at 0 degrees, direction
    // (1, 0).
    auto direction = [&](std::uint32_t k) {
      const double theta = k * kTwoPi / n - kHalfPi;
      return ChartPoint{std::cos(theta), std::sin(theta)};
    };
    for (const auto& axis : axes) {
      if (axis.deleted) continue;
      if (axis.kind == AxisKind::Value) {
        const ChartPoint up = direction(0);
        out.axis_lines.push_back(segment_path(centre.x, centre.y, centre.x + radius * up.x, centre.y + radius * up.y,
                                              kAxisColour, 1));
        KAVLO_TRY_ASSIGN(auto scale, value_axis_scale(family, axis, blanks));
        const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
        for (const double v : scale.ticks) {
          KAVLO_TRY_ASSIGN(auto t, normalize_axis_value(reversed, v, scale.minimum, scale.maximum));
          const double rho = t * radius;
          // The gridline of a radar chart is a closed polygon with a corner on each spoke, not a
          // circle. A tick at the centre would shrink it to a point, so it gets none.
          if (rho > 0 && axis.major_gridlines) {
            std::vector<ChartPoint> ring;
            ring.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) {
              const ChartPoint u = direction(k);
              ring.push_back({centre.x + rho * u.x, centre.y + rho * u.y});
            }
            out.gridlines.push_back(ChartPath{polyline_path(ring, true), std::nullopt, kGridColour, 0.5, {}});
          }
          if (axis.major_tick_mark != TickMark::None) {
            // The value axis runs up the first spoke, so its tick marks lie across it: the inner
            // length goes to the left and the outer one to the right.
            const auto [l, r] = tick_lengths(axis.major_tick_mark);
            out.tick_marks.push_back(
                segment_path(centre.x - l, centre.y - rho, centre.x + r, centre.y - rho, kAxisColour, 1));
          }
          if (axis.tick_label_position != TickLabelPosition::None) {
            // High and low place the value labels in a column clear of the plot, to the right or
            // the left of the circle; otherwise they stand 4 points to the right of the spoke.
            const double x = axis.tick_label_position == TickLabelPosition::High  ? centre.x + radius + 4
                             : axis.tick_label_position == TickLabelPosition::Low ? centre.x - radius - 30
                                                                                  : centre.x + 4;
            KAVLO_TRY_ASSIGN(auto text, format_chart_number(axis.number_format, tick_label_value(v)));
            out.texts.push_back(chart_label(std::move(text), cascade_text_style({}, axis.text_properties ? &*axis.text_properties : nullptr),
                                            x, centre.y - rho + 3));
          }
        }
        continue;
      }
      KAVLO_TRY_ASSIGN(auto texts, category_texts(family, axis));
      const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
      for (std::uint32_t m = 0; m < n; ++m) {
        // A reversed axis hands out the spokes from the other end: with five categories the first
        // one takes spoke 4. The label is still looked up by the category's own number `m`, so the
        // text moves with its spoke.
        const ChartPoint u = direction(reversed ? n - 1 - m : m);
        out.axis_lines.push_back(
            segment_path(centre.x, centre.y, centre.x + radius * u.x, centre.y + radius * u.y, kAxisColour, 1));
        if (axis.major_tick_mark != TickMark::None) {
          const auto [a, b] = tick_lengths(axis.major_tick_mark);
          out.tick_marks.push_back(segment_path(centre.x + (radius - a) * u.x, centre.y + (radius - a) * u.y,
                                                centre.x + (radius + b) * u.x, centre.y + (radius + b) * u.y,
                                                kAxisColour, 1));
        }
        // The spoke and its tick mark are already drawn by now, so a category without a label
        // still keeps both.
        if (axis.tick_label_position == TickLabelPosition::None) continue;
        const auto it = texts.find(m);
        if (it == texts.end()) continue;
        const double distance = axis.tick_label_position == TickLabelPosition::High  ? radius + 18
                                : axis.tick_label_position == TickLabelPosition::Low ? std::max(radius - 10, 0.0)
                                                                                     : radius + 10;
        double x = centre.x + distance * u.x - 4, y = centre.y + distance * u.y + 3;
        // Labels set far out could leave the chart, so they are held within the plot and its fixed
        // margins.
        if (axis.tick_label_position == TickLabelPosition::High) {
          x = std::clamp(x, p.x - kPlotMarginLeft, p.x + p.width + kPlotMarginRight);
          y = std::clamp(y, p.y - kPlotMarginTop, p.y + p.height + kPlotMarginBottom);
        }
        out.texts.push_back(chart_label(it->second, cascade_text_style({}, axis.text_properties ? &*axis.text_properties : nullptr), x, y));
      }
    }
    return out;
  }
  // The crossing of each axis: where on the other axis' scale its line
  // stands (autoZero: at zero when the other axis' range spans it).
  std::optional<AxisScale> value_scale;
  const ChartAxis* value_axis = nullptr;
  for (const auto& a : axes)
    if (a.kind == AxisKind::Value && !value_axis) value_axis = &a;
  auto axis_look = [&](const ChartAxis& a) -> const AxisLook* {
    if (!look) return nullptr;
    // The look is found by the axis' place in `axes`, which is worked out from its address. The
    // argument must therefore be an element of that vector and not a copy. An axis beyond the end
    // of look->axes has no look and takes the defaults.
    const std::size_t k = static_cast<std::size_t>(&a - axes.data());
    return k < look->axes.size() ? &look->axes[k] : nullptr;
  };
  // This scale is worked out once, before the loop, because the category axis needs it for its
  // crossing whatever the order of the axes. The value axis uses the same one for its ticks, so
  // the line at zero and the tick at zero agree. A scatter plot has two value axes with ranges of
  // their own, so each gets its scale in the loop.
  if (value_axis && family.kind != PlotFamilyKind::Scatter) {
    KAVLO_TRY_ASSIGN(auto scale, value_axis_scale(family, *value_axis, blanks, axis_look(*value_axis),
                                                  !(look && look->depth_flattened)));
    value_scale = std::move(scale);
  }
  for (const auto& axis : axes) {
    if (axis.deleted) continue;
    const AxisLook* own = axis_look(axis);
    const AxisPosition position = axis.position;
    const bool vertical = position == AxisPosition::Left || position == AxisPosition::Right;
    // The line of a category axis crosses the value axis at zero when that
    // axis spans it (negative bars then hang below it).
    double line_at = vertical ? (position == AxisPosition::Left ? x0 : x1) : (position == AxisPosition::Top ? y0 : y1);
    if (axis.kind != AxisKind::Value && value_scale && value_axis) {
      // An axis' own c:crosses says where on the crossed (value) axis it stands.
      const AxisCrossing stated = own ? own->crosses : AxisCrossing::AutoZero;
      // Automatic crossing moves the line when zero lies strictly inside the range: on a scale
      // from -10 to 30 it stands at 0, while on one from 0 to 30 it stays at the plot's edge. A
      // stated value is clamped to the scale so that the line cannot leave the plot. If none of
      // the cases applies, the edge set above remains.
      double at = 0;
      bool placed = false;
      if (stated == AxisCrossing::AutoZero && value_scale->minimum < 0 && value_scale->maximum > 0) {
        at = 0;
        placed = true;
      } else if (stated == AxisCrossing::At && own) {
        at = std::clamp(own->crosses_at, value_scale->minimum, value_scale->maximum);
        placed = true;
      } else if (stated == AxisCrossing::Max) {
        at = value_scale->maximum;
        placed = true;
      }
      if (placed) {
        const bool r = value_axis->scaling.orientation == AxisOrientation::MaxMin;
        // The line moves along the other axis: a vertical category axis crosses a value axis that
        // runs from left to right, so its position is an x, and a horizontal one needs a y. The
        // direction comes from the value axis, not from the axis being drawn.
        if (vertical) {
          KAVLO_TRY_ASSIGN(line_at, map_x_coordinate(r, at, value_scale->minimum, value_scale->maximum, x0, p.width));
        } else {
          KAVLO_TRY_ASSIGN(line_at, map_y_coordinate(r, at, value_scale->minimum, value_scale->maximum, y0, p.height));
        }
      }
    }
    if (const auto line = line_paint(own ? own->line : std::nullopt, kAxisColour, 0.75)) {
      if (vertical) out.axis_lines.push_back(segment_path(line_at, y0, line_at, y1, line->colour, line->width, line->dash));
      else out.axis_lines.push_back(segment_path(x0, line_at, x1, line_at, line->colour, line->width, line->dash));
    }
    const std::optional<LinePaint> grid = own ? own->gridlines : std::nullopt;
    const ChartTextStyle style =
        own ? own->text : cascade_text_style({}, axis.text_properties ? &*axis.text_properties : nullptr);
    const bool reversed = axis.scaling.orientation == AxisOrientation::MaxMin;
    const std::optional<double> stated_turn = own ? own->label_rotation : std::nullopt;
    // Labels stand beside the plot: a vertical axis' labels end 4 points
    // left of it (start right of it), a horizontal axis' are centred below
    // (above) it. A label its c:txPr turns turns about the end nearest the
    // axis.
    auto place = [&](double c, std::string text) {
      // `c` is the label's position along the axis, in page points; the position across it follows
      // from the axis and its stated label position. An axis without labels is dealt with here, so
      // the callers need no test of their own.
      if (axis.tick_label_position == TickLabelPosition::None) return;
      const bool high = axis.tick_label_position == TickLabelPosition::High;
      const bool low = axis.tick_label_position == TickLabelPosition::Low;
      const double turn = stated_turn.value_or(0);
      if (vertical) {
        const bool right = high || (!low && position == AxisPosition::Right);
        // Labels next to a category axis follow its line when it was moved to a crossing, while
        // those of a value axis and those set low stay at the plot's edge. The baseline is lowered
        // by 0.35 of the text size, 3.5 points at size 10, which sets the middle of the letters on
        // the tick.
        const double x = right ? x1 + 4 : (low || high ? x0 : (axis.kind == AxisKind::Value ? x0 : line_at)) - 4;
        ChartLabel label = chart_label(std::move(text), style, x, c + style.size * 0.35,
                                       right ? LabelAlign::Start : LabelAlign::End);
        if (turn != 0) {
          // Turned about its end at the axis, the label's middle on the tick.
          const double a = turn * 0.017453292519943295;
          label.x = x + (right ? 1 : -1) * style.size * 0.35 * std::abs(std::sin(a));
          label.y = c + style.size * 0.35 * std::cos(a);
          label.rotation = turn;
        }
        out.texts.push_back(std::move(label));
      } else {
        const bool top = high || (!low && position == AxisPosition::Top);
        // The same rule for horizontal axes: next to the axis means next to its moved line, and
        // low or high means the edge of the plot.
        const double edge = top ? y0 - 4 : (low || axis.kind == AxisKind::Value ? y1 : line_at) + 4;
        if (turn != 0) {
          // Below the axis, a label turned up ends at its tick, one turned
          // down starts there (above the axis, the other way round).
          const bool ends = (turn < 0) != top;
          const double a = turn * 0.017453292519943295;
          const double lift = style.size * 0.35;
          ChartLabel label = chart_label(std::move(text), style, c + (ends ? 1 : -1) * lift * std::abs(std::sin(a)),
                                         edge + (top ? -1 : 1) * lift * std::abs(std::cos(a)),
                                         ends ? LabelAlign::End : LabelAlign::Start);
          label.rotation = turn;
          out.texts.push_back(std::move(label));
          return;
        }
        // A label above the axis has its baseline at the edge; one below needs the height of its
        // letters added. At size 10 with the edge at 204 the baseline lies at 204 - 1 + 9 = 212.
        const double base = top ? edge : edge - 1 + style.size * 0.9;
        out.texts.push_back(chart_label(std::move(text), style, c, base, LabelAlign::Centre));
      }
    };
    if (axis.kind == AxisKind::Value) {
      AxisScale scale;
      // The scale already made for the crossing is used again when this is the axis it was made
      // for. A further value axis, and both axes of a scatter plot, get their own.
      if (family.kind != PlotFamilyKind::Scatter && value_scale && &axis == value_axis) {
        scale = *value_scale;
      } else {
        KAVLO_TRY_ASSIGN(scale, value_axis_scale(family, axis, blanks, own, !(look && look->depth_flattened)));
      }
      const std::string_view code = axis_format_code(family, axis, true);
      for (const double v : scale.ticks) {
        double c = 0;
        if (vertical) {
          KAVLO_TRY_ASSIGN(c, map_y_coordinate(reversed, v, scale.minimum, scale.maximum, y0, p.height));
        } else {
          KAVLO_TRY_ASSIGN(c, map_x_coordinate(reversed, v, scale.minimum, scale.maximum, x0, p.width));
        }
        // The gridline, the tick mark and the label of a tick share the coordinate `c`, so they
        // stay in line. The label is written from the cleaned tick value, while the position uses
        // the value as it is.
        if (axis.major_gridlines) gridline_item(p, position, c, out.gridlines, grid);
        tick_mark_item(p, position, axis.major_tick_mark, c, out.tick_marks);
        place(c, format_number_or_general(code, tick_label_value(v), notes));
      }
      continue;
    }
    if (n > base::kMaxChartAnnotatedCategories)
      return std::unexpected(invalid_value("c:catAx annotations", "logical category count " + std::to_string(n) +
                                                                      " exceeds " +
                                                                      std::to_string(base::kMaxChartAnnotatedCategories)));
    KAVLO_TRY_ASSIGN(auto texts, category_texts(family, axis, notes));
    // Labels too many for their room are thinned to every k-th as
    // c:tickLblSkip states; without it, labels under a horizontal axis that
    // would overlap are turned 45 degrees (a vertical axis' are thinned).
    // A turn c:txPr states is kept: labels it leaves too wide are thinned.
    std::uint32_t skip = own && own->tick_label_skip ? own->tick_label_skip : 1;
    bool turned = false;
    if (!(own && own->tick_label_skip) && n > 0 && !(stated_turn && *stated_turn != 0)) {
      // The room of one label against the widest one. Under a horizontal axis a width is estimated
      // as half the text size for each byte; on a vertical axis the line height counts. With 20
      // categories on 400 points there are 20 points each, and a text of 12 bytes at size 10 needs
      // about 60, so the labels would overlap.
      const double room = (vertical ? p.height : p.width) / n;
      double widest = 0;
      for (const auto& [i, t] : texts)
        widest = std::max(widest, vertical ? style.size * 1.2 : static_cast<double>(t.size()) * style.size * 0.5);
      if (widest > room && room > 0) {
        // In that example thinning keeps one label in three, as 60 / 20 is 3; the step is capped
        // at the number of categories. A turn stated as 0 counts as stated, so such labels are
        // thinned and stay level instead of being turned.
        if (vertical || stated_turn) skip = static_cast<std::uint32_t>(std::min<double>(std::ceil(widest / room), n));
        else turned = true;
      }
    }
    // Categories stand on the ticks, not between them, when the look of a value axis says so. Bars
    // are left out, since a bar needs a band of its own width around its category.
    bool on_ticks = false;
    if (look && family.kind != PlotFamilyKind::Bar)
      for (std::size_t k = 0; k < axes.size() && k < look->axes.size(); ++k)
        if (axes[k].kind == AxisKind::Value && look->axes[k].categories_on_ticks) on_ticks = true;
    for (std::uint32_t m = 0; m < n; ++m) {
      const double mp = reversed ? n - 1 - m : m;
      // With five categories between ticks the first is centred at 0.5 / 5 = 0.1 of the axis; on
      // ticks the first is at 0 and the last at 1. A single category on ticks is put in the
      // middle, which also avoids a division by zero.
      const double f = on_ticks ? (n > 1 ? mp / (n - 1) : 0.5) : (mp + 0.5) / n;
      // A vertical category axis runs up from its origin.
      const double c = vertical ? y1 - f * p.height : x0 + f * p.width;
      // Gridlines and tick marks go to the start of a category's band, not to its middle where the
      // label stands. With five bands they fall at 0, 0.2, 0.4, 0.6 and 0.8, so the far end of the
      // axis gets none. On ticks, the line and the label share one position.
      const double e = on_ticks ? f : mp / n;
      const double edge = vertical ? y1 - e * p.height : x0 + e * p.width;
      if (axis.major_gridlines) gridline_item(p, position, edge, out.gridlines, grid);
      tick_mark_item(p, position, axis.major_tick_mark, edge, out.tick_marks);
      const auto it = texts.find(m);
      // Thinning counts by category number and not by place, so a reversed axis keeps the labels
      // of the same categories. `skip` is at least 1, because a stated skip of 0 was taken as
      // none.
      if (it == texts.end() || m % skip != 0) continue;
      if (turned && axis.tick_label_position != TickLabelPosition::None) {
        // Turned labels end at their category, below the axis.
        const bool top = position == AxisPosition::Top;
        ChartLabel label = chart_label(it->second, style, c + style.size * 0.3,
                                       top ? y0 - 4 : line_at + 4 + style.size * 0.4, LabelAlign::End);
        label.rotation = top ? 45 : -45;
        out.texts.push_back(std::move(label));
        continue;
      }
      place(c, it->second);
    }
  }
  return out;
}

// --- data labels

namespace {

// `base` and `end` are the ends of the mark's visible part, and `extent` is its direction before
// it was cut to the plot. label_origin turns to `extent` when base and end fall together, as then
// they no longer tell which way the mark points.
struct LabelAnchor {
  ChartPoint centre, base, end, extent;
};

// The settings of a single point. An empty field means that the point states nothing, and
// build_chart_geometry then uses the setting of the whole group, so unset has to be kept apart
// from false.
struct PointLabel {
  std::optional<bool> deleted;
  std::optional<NumberFormat> number_format;
  std::optional<DataLabelPosition> position;
  std::optional<bool> show[6];  // legend key, value, category, series, percent, bubble size
  std::optional<std::string> separator;
};

// The names in the order the schema gives them. read_point_label uses the place in this list both
// to check the order of the children and as its switch cases, with 8 to 13 also mapping onto
// PointLabel::show, so inserting or moving a name changes the meaning of those numbers.
constexpr std::string_view kPointChildren[] = {
    "idx",         "delete",     "layout",        "tx",          "numFmt",         "spPr",
    "txPr",        "dLblPos",    "showLegendKey", "showVal",     "showCatName",    "showSerName",
    "showPercent", "showBubbleSize", "separator", "showLeaderLines", "leaderLines", "extLst"};

ChartResult<DataLabelPosition> parse_label_position(std::string_view bytes) {
  // The place of a token in this list is cast straight to DataLabelPosition, so the list has to
  // stay in the order of that enumeration. A missing or unknown value is an error and not a
  // default.
  static constexpr std::string_view kTokens[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
  KAVLO_TRY_ASSIGN(auto read, read_scalar_element(bytes, "dLblPos"));
  if (read.val)
    for (std::size_t k = 0; k < std::size(kTokens); ++k)
      if (*read.val == kTokens[k]) return static_cast<DataLabelPosition>(k);
  return std::unexpected(invalid_attribute("dLblPos", "val", read.val ? *read.val : "<missing>"));
}

// One c:dLbl: (idx, its settings).
ChartResult<std::pair<std::uint32_t, PointLabel>> read_point_label(std::string_view text, const xml::Event& tag,
                                                                   const NamespaceScope& parent,
                                                                   CapturedElement& element) {
  KAVLO_TRY_ASSIGN(auto scope, push_scope(parent, tag));
  PointLabel label;
  std::optional<std::uint32_t> idx;
  // The highest place in kPointChildren seen so far. A child may not come before it, which
  // enforces the schema's order in one pass.
  int highest = -1;
  bool any = false;
  (void)text;
  KAVLO_TRY(element.children(
      "c:dLbl",
      [&](const xml::Event& child, std::string_view bytes) -> ChartResult<void> {
        KAVLO_TRY_ASSIGN(auto local, chart_local_name(child, scope));
        // Children outside the chart namespace are passed over, as are names not in the list, and
        // neither affects the order check.
        if (!local) return {};
        int order = -1;
        for (std::size_t k = 0; k < std::size(kPointChildren); ++k)
          if (*local == kPointChildren[k]) order = static_cast<int>(k);
        if (order < 0) return {};
        // The second half of the test makes idx the first child, and so it also catches a second
        // idx. Another repeated child has a place equal to the highest and passes here; for the
        // children that are read, `once` then refuses it.
        if (order < highest || (order == 0 && any))
          return std::unexpected(invalid_value("c:dLbl", "c:" + *local + " is out of schema order"));
        highest = std::max(highest, order);
        any = true;
        auto once = [&](bool already) -> ChartResult<void> {
          if (already) return std::unexpected(duplicate_element("c:dLbl/c:" + *local));
          return {};
        };
        switch (order) {
          case 0: {
            KAVLO_TRY(once(idx.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_u32_scalar(bytes, "idx"));
            idx = v.first;
            break;
          }
          case 1: {
            KAVLO_TRY(once(label.deleted.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_boolean_scalar(bytes, "delete"));
            label.deleted = v.first;
            break;
          }
          case 4: {
            KAVLO_TRY(once(label.number_format.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_number_format_element(bytes));
            label.number_format = std::move(v);
            break;
          }
          case 7: {
            KAVLO_TRY(once(label.position.has_value()));
            KAVLO_TRY_ASSIGN(label.position, parse_label_position(bytes));
            break;
          }
          case 8:
          case 9:
          case 10:
          case 11:
          case 12:
          case 13: {
            // The six flags sit side by side in the list, so one case reads them all: showVal has
            // place 9 and goes to show[1], showPercent has place 12 and goes to show[4].
            auto& flag = label.show[order - 8];
            KAVLO_TRY(once(flag.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_boolean_scalar(bytes, *local));
            flag = v.first;
            break;
          }
          case 14: {
            KAVLO_TRY(once(label.separator.has_value()));
            KAVLO_TRY_ASSIGN(auto v, read_text_element(bytes, "separator", scope));
            label.separator = std::move(v.text);
            break;
          }
          default: break;
        }
        return {};
      },
      [](std::string_view) -> ChartResult<void> { return {}; }));
  // Without an index the settings could not be tied to a point, so the element is refused.
  if (!idx) return std::unexpected(missing_element("c:dLbl/c:idx"));
  return std::pair{*idx, std::move(label)};
}

ChartResult<std::map<std::uint32_t, PointLabel>> read_point_labels(const DataLabels& labels) {
  std::map<std::uint32_t, PointLabel> out;
  // Each fragment is parsed on its own, cut off from the element around it, so the prefixes bound
  // on that element's start tag have to be put back before the names inside can be resolved. A
  // binding is named either `xmlns`, for the default namespace, or `xmlns:c`, whose prefix begins
  // after six characters.
  NamespaceScope scope = new_chart_scope();
  for (const auto& [name, uri] : labels.start_tag.namespace_bindings) {
    const std::string_view prefix = name == "xmlns" ? std::string_view() : std::string_view(name).substr(6);
    set_binding(scope, prefix, uri);
  }
  for (const Fragment& fragment : labels.fragments) {
    CapturedElement element(fragment.bytes);
    KAVLO_TRY_ASSIGN(auto root, element.root());
    if (!root) continue;
    KAVLO_TRY_ASSIGN(auto local, chart_local_name(*root, scope));
    if (!local || *local != "dLbl") continue;
    const xml::Event tag = *root;
    KAVLO_TRY_ASSIGN(auto read, read_point_label(fragment.bytes, tag, scope, element));
    // Two entries for one point would leave it open which of them counts, so the second is an
    // error instead of replacing the first.
    if (out.contains(read.first))
      return std::unexpected(duplicate_element("c:dLbl[c:idx=" + std::to_string(read.first) + "]"));
    out.emplace(read.first, std::move(read.second));
  }
  return out;
}

using AnchorMap = std::map<std::pair<std::size_t, std::uint32_t>, LabelAnchor>;

// The nearest point of the rectangle to `q`. The width and height may not be negative, as
// std::clamp needs its lower bound not to exceed its upper one.
ChartPoint clamp_into(const ChartPoint& q, const PlotRect& p) {
  return {std::clamp(q.x, p.x, p.x + p.width), std::clamp(q.y, p.y, p.y + p.height)};
}

bool inside(const ChartPoint& q, const PlotRect& p) {
  // A point worked out to lie on the plot's edge can miss it by a rounding error. The small
  // tolerance keeps such a point, and with it the label of a value that equals the axis' limit.
  constexpr double e = 1e-9;
  return q.x >= p.x - e && q.x <= p.x + p.width + e && q.y >= p.y - e && q.y <= p.y + p.height + e;
}

// Finds where the labels of a family can stand by laying out its marks again with the same plot
// and scales. The key is the series' place in the family and the point index, which is how
// build_chart_geometry looks a point up. A point without an entry gets no label, and that is the
// way values outside the plot lose theirs.
ChartResult<AnchorMap> label_anchors(const PlotFamily& family, const PlotRect& plot, DisplayBlanksAs blanks,
                                     const FamilyAxisScales& scales) {
  AnchorMap anchors;
  switch (family.kind) {
    case PlotFamilyKind::Bar: {
      KAVLO_TRY_ASSIGN(auto rects, build_bar_rectangles(family, plot, scales));
      for (const auto& r : rects) {
        // A bar whose tip lies beyond the plot has its end out of sight, so it gets no anchor. Its
        // base may lie outside, as with an axis that starts above zero, and is moved to the edge,
        // so that the centre is the middle of the visible part.
        if (!inside(r.tip, plot)) continue;
        const ChartPoint b = clamp_into(r.base, plot), e = clamp_into(r.tip, plot);
        anchors[{r.series, r.point_index}] = {{(b.x + e.x) / 2, (b.y + e.y) / 2},
                                              b,
                                              e,
                                              {r.tip.x - r.base.x, r.tip.y - r.base.y}};
      }
      break;
    }
    case PlotFamilyKind::Pie:
    case PlotFamilyKind::Doughnut: {
      KAVLO_TRY_ASSIGN(auto slices, build_pie_slices(family.first_slice_angle, family.kind == PlotFamilyKind::Doughnut,
                                                     family.hole_size, family.series, plot));
      for (const auto& s : slices)
        anchors[{s.series, s.point_index}] = {s.label_point,
                                              s.inner_point,
                                              s.outer_point,
                                              {s.outer_point.x - s.inner_point.x, s.outer_point.y - s.inner_point.y}};
      break;
    }
    case PlotFamilyKind::Scatter: {
      std::optional<std::pair<ValueRange, ValueRange>> data;
      // The data ranges are worked out just when a scale is missing, and `data` is read just for
      // the missing ones, so it is not touched while empty.
      if (!scales.primary || !scales.secondary) {
        KAVLO_TRY_ASSIGN(auto d, scatter_data_ranges(family, blanks));
        data = d;
      }
      const AxisRange xr = scales.primary ? *scales.primary : AxisRange{data->first.low, data->first.high, false};
      const AxisRange yr = scales.secondary ? *scales.secondary : AxisRange{data->second.low, data->second.high, false};
      for (std::size_t s = 0; s < family.series.size(); ++s) {
        KAVLO_TRY_ASSIGN(auto points, pair_scatter_points(family.series[s]));
        KAVLO_TRY_ASSIGN(auto mapped, map_scatter_points(points, plot, xr, yr));
        for (std::size_t k = 0; k < points.size(); ++k)
          anchors[{s, points[k].index}] = {mapped[k], mapped[k], mapped[k], {0, 0}};
      }
      break;
    }
    case PlotFamilyKind::Radar: {
      KAVLO_TRY_ASSIGN(auto series_points, radar_points(family, plot, scales));
      const ChartPoint centre{plot.x + plot.width / 2, plot.y + plot.height / 2};
      for (std::size_t s = 0; s < series_points.size(); ++s)
        for (const auto& p : series_points[s])
          anchors[{s, p.index}] = {p.point, centre, p.point, {std::cos(p.angle), std::sin(p.angle)}};
      break;
    }
    case PlotFamilyKind::Line:
    case PlotFamilyKind::Area: {
      for (const auto& s : family.series)
        KAVLO_TRY(require_finite_geometry_values(values_of(s).values, "c:val/c:numCache"));
      KAVLO_TRY_ASSIGN(auto values, collect_series_values(family.series));
      KAVLO_TRY_ASSIGN(auto n, logical_point_count(family.series));
      // When blanks count as zero they are filled in before the stacking, so the heights above
      // them are built from the same values. The filled points gain anchors but no labels, since
      // the labels follow the points of the cache.
      if (blanks == DisplayBlanksAs::Zero) values = fill_blank_points(values, n);
      KAVLO_TRY_ASSIGN(auto points, stack_series_values(values, family.grouping != LineGrouping::Standard,
                                                        family.grouping == LineGrouping::PercentStacked));
      AxisRange range;
      if (scales.primary) {
        range = *scales.primary;
      } else {
        KAVLO_TRY_ASSIGN(auto r, aggregate_value_range(points));
        range = AxisRange{r.low, r.high, false};
      }
      for (std::size_t s = 0; s < points.size(); ++s) {
        // A stacked point stands at its running total, so the label is anchored at `top` and not
        // at the point's own value. The mapped points come back in the order of `tops`, which is
        // what lets `k` index both.
        std::vector<std::pair<std::uint32_t, double>> tops;
        for (const auto& p : points[s]) tops.emplace_back(p.index, p.top);
        KAVLO_TRY_ASSIGN(auto mapped,
                         map_category_points(tops, n, scales.category_reversed, plot, range, scales.categories_on_ticks));
        for (std::size_t k = 0; k < tops.size(); ++k)
          anchors[{s, tops[k].first}] = {mapped[k], mapped[k], mapped[k], {0, 0}};
      }
      break;
    }
  }
  // Applies to all kinds: an anchor whose end lies outside the plot is dropped, so that no label
  // floats beside a point that is not visible.
  std::erase_if(anchors, [&](const auto& entry) { return !inside(entry.second.end, plot); });
  return anchors;
}

// Besides zero this refuses NaN and infinity, so a length that passes can be divided by.
bool positive_length(double l) { return std::isfinite(l) && l > 0; }

// Moves from the anchor to where the label's text is placed, by the position asked for. The inside
// and outside positions run along the mark, so they work for a bar in either direction, a slice or
// a spoke; left, right, top and bottom are fixed steps on the page. The caller still corrects for
// the text's height and alignment.
ChartPoint label_origin(const LabelAnchor& a, std::optional<DataLabelPosition> position) {
  const ChartPoint c = a.centre;
  const double dx = a.end.x - a.base.x, dy = a.end.y - a.base.y;
  const double l = std::hypot(dx, dy);
  const double vl = std::hypot(a.extent.x, a.extent.y);
  const bool has_extent = positive_length(vl);
  const ChartPoint u = positive_length(l) ? ChartPoint{dx / l, dy / l} : ChartPoint{0, 0};
  switch (position.value_or(DataLabelPosition::Center)) {
    case DataLabelPosition::BestFit:
    case DataLabelPosition::Center: return c;
    case DataLabelPosition::Bottom: return {c.x, c.y + 8};
    case DataLabelPosition::Top: return {c.x, c.y - 5};
    case DataLabelPosition::Left: return {c.x - 8, c.y};
    case DataLabelPosition::Right: return {c.x + 8, c.y};
    case DataLabelPosition::InsideEnd: {
      if (!positive_length(l)) return has_extent ? a.end : c;
      // The label moves 5 points inward, or half the mark's length when that is less: on a bar 6
      // points long it moves 3 and stops at the middle, so it cannot come out at the other end.
      const double d = std::min(5.0, l / 2);
      return {a.end.x - u.x * d, a.end.y - u.y * d};
    }
    case DataLabelPosition::InsideBase: {
      if (!positive_length(l)) return has_extent ? a.base : ChartPoint{c.x, c.y + 8};
      const double d = std::min(5.0, l / 2);
      return {a.base.x + u.x * d, a.base.y + u.y * d};
    }
    case DataLabelPosition::OutsideEnd: {
      // A bar cut down to nothing by the plot's edge has no length left, but its extent still
      // points the way it grew, and the label moves 5 points that way. With no direction at all,
      // as for a point on a line, it goes 5 points up.
      if (!positive_length(l)) {
        if (has_extent) return {a.end.x + a.extent.x / vl * 5, a.end.y + a.extent.y / vl * 5};
        return {c.x, c.y - 5};
      }
      return {a.end.x + u.x * 5, a.end.y + u.y * 5};
    }
  }
  return c;
}

}  // namespace

// Appends the data labels of a family to `texts`. For each cached point it merges the point's own
// settings with those of its group, joins the parts to be shown, and places the text at the
// point's anchor. The anchors are worked out just when the family or one of its series has labels,
// so a chart without them does no layout here.
ChartResult<void> build_chart_geometry(const PlotFamily& family, const PlotRect& plot, DisplayBlanksAs blanks,
                                       const FamilyAxisScales& scales, std::vector<ChartLabel>& texts,
                                       const ChartTextStyle& style, std::vector<std::string>* notes) {
  bool any_labels = family.data_labels.has_value();
  for (const auto& s : family.series) any_labels = any_labels || s.data_labels.has_value();
  if (!any_labels) return {};
  KAVLO_TRY_ASSIGN(auto anchors, label_anchors(family, plot, blanks, scales));
  for (std::size_t s = 0; s < family.series.size(); ++s) {
    const ChartSeriesModel& series = family.series[s];
    // A series' own labels replace the family's as a whole; the two are not merged field by field.
    // Merging happens one level down, between a group and its single points.
    const DataLabels* group = series.data_labels ? &*series.data_labels
                              : family.data_labels ? &*family.data_labels
                                                   : nullptr;
    if (!group) continue;
    KAVLO_TRY_ASSIGN(auto points, read_point_labels(*group));
    const SeriesValues values = read_number_cache(values_of(series));
    // These three are filled when the first label needs them and then serve the rest of the
    // series. They start out empty for each series, as the categories, the total and the bubble
    // sizes are its own.
    std::optional<std::map<std::uint32_t, std::string>> categories;
    std::optional<double> total;
    std::optional<std::map<std::uint32_t, double>> bubbles;
    for (const auto& [index, value] : values.points) {
      const auto pit = points.find(index);
      const PointLabel* own = pit == points.end() ? nullptr : &pit->second;
      if (own && own->deleted.value_or(false)) continue;
      const LabelFlag* flags[6] = {&group->show_legend_key,   &group->show_value,   &group->show_category_name,
                                   &group->show_series_name,  &group->show_percent, &group->show_bubble_size};
      bool show[6];
      for (int k = 0; k < 6; ++k) show[k] = own && own->show[k] ? *own->show[k] : flags[k]->value;
      std::optional<DataLabelPosition> position = own && own->position ? own->position : group->label_position;
      std::optional<std::string> separator = own && own->separator ? own->separator
                                             : group->separator    ? std::optional<std::string>(group->separator->text)
                                                                   : std::nullopt;
      const std::optional<NumberFormat>& format =
          own && own->number_format ? own->number_format : group->number_format;
      const auto anchor = anchors.find({s, index});
      // The point lies outside the plot or has no mark, so there is nowhere to put a label.
      if (anchor == anchors.end()) continue;
      std::vector<std::string> parts;
      // The order of the tests is the order of the parts in the text: series name, category,
      // value, percentage, bubble size.
      if (show[3]) parts.push_back(first_series_name(series).value_or("Series " + std::to_string(s + 1)));
      if (show[2]) {
        if (!categories) {
          KAVLO_TRY_ASSIGN(auto list, collect_series_category_texts(series, std::nullopt));
          categories.emplace();
          for (auto& [i, t] : list) (*categories)[i] = std::move(t);
        }
        if (const auto it = categories->find(index); it != categories->end()) parts.push_back(it->second);
      }
      if (show[1]) {
        const std::string_view code = format && !format->source_linked ? std::string_view(format->format_code)
                                                                       : std::string_view(values_of(series).format_code);
        parts.push_back(format_number_or_general(code, value, notes));
      }
      if (show[4]) {
        // The total counts positive values alone: with 25, 75 and -10 it is 100, and the first
        // point is 25%. It is built once for each series, and an overflow to infinity is an error,
        // since each share would otherwise come out as 0.
        if (!total) {
          double t = 0;
          for (const double v : values_of(series).values)
            if (v > 0) {
              t += v;
              if (!std::isfinite(t))
                return std::unexpected(
                    invalid_value("chart geometry aggregate", "data-label percentage total is nonfinite"));
            }
          total = t;
        }
        // Without a positive value there is no whole to take a share of, so the percentage is left
        // out and the other parts remain.
        if (*total > 0) {
          // A percentage in General (or linked to the values' format) reads
          // as a whole percent.
          const std::string code =
              format && !format->source_linked && !equals_general(format->format_code) ? format->format_code : "0%";
          KAVLO_TRY(check_chart_text_characters(code, "c:numFmt/@formatCode"));
          parts.push_back(format_number_or_general(code, value / *total, notes));
        }
      }
      if (show[5] && series.bubble_size_source) {
        if (!bubbles) {
          bubbles.emplace();
          if (const auto* r = std::get_if<NumberReference>(&series.bubble_size_source->reference)) {
            const SeriesValues b = read_number_cache(*r);
            bubbles->insert(b.points.begin(), b.points.end());
          }
        }
        if (const auto it = bubbles->find(index); it != bubbles->end())
          parts.push_back(format_number_or_general(format ? std::string_view(format->format_code) : "General",
                                                   it->second, notes));
      }
      // A point with nothing to show gets no label, instead of an empty one.
      if (parts.empty()) continue;
      std::string text;
      const bool slices = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
      // A slice's parts stand on lines of their own unless a separator is stated.
      const std::string sep = separator.value_or(slices ? "\n" : ", ");
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) text += sep;
        text += parts[k];
      }
      // Each family's labels stand where LibreOffice shows them when no
      // position is stated: outside the end of a bar, above a point,
      // within a slice.
      if (!position) {
        switch (family.kind) {
          case PlotFamilyKind::Bar:
            position = family.bar_grouping == BarGrouping::Clustered || family.bar_grouping == BarGrouping::Standard
                           ? DataLabelPosition::OutsideEnd
                           : DataLabelPosition::Center;
            break;
          case PlotFamilyKind::Line:
          case PlotFamilyKind::Scatter:
          case PlotFamilyKind::Radar: position = DataLabelPosition::Right; break;
          default: break;
        }
      }
      ChartPoint origin = label_origin(anchor->second, position);
      LabelAlign align = LabelAlign::Centre;
      // label_origin moved the point 8 points sideways for a centred text. As the text now starts
      // or ends there, 4 of them are taken back, leaving a gap of 4 points beside the point.
      if (position == DataLabelPosition::Right) {
        origin.x -= 4;
        align = LabelAlign::Start;
      } else if (position == DataLabelPosition::Left) {
        origin.x += 4;
        align = LabelAlign::End;
      }
      // The baseline is lowered so that the middle of the letters, not their foot, lies at the
      // origin. For a label outside the end of a column the step is undone below, as its baseline
      // is to stand on the point 5 points beyond the tip.
      origin.y += style.size * 0.35;
      if (position == DataLabelPosition::OutsideEnd && family.kind == PlotFamilyKind::Bar &&
          family.direction == BarDirection::Col)
        origin.y -= style.size * 0.35;
      std::vector<std::string> lines;
      // The text is split at its line breaks, whether they come from the separator or from a name.
      // The loop ends after the last piece, so a text without a break gives one line.
      for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      // Centres the block of lines on the origin. At size 10 the lines are 12 points apart, and
      // with three of them the first is moved up by 12, so that the middle one is at the origin; a
      // single line does not move.
      const double first = origin.y - (static_cast<double>(lines.size()) - 1) * style.size * 0.6;
      for (std::size_t k = 0; k < lines.size(); ++k)
        texts.push_back(chart_label(std::move(lines[k]), style, origin.x, first + k * style.size * 1.2, align));
    }
  }
  return {};
}

// --- legend

std::vector<std::string> legend_entry_texts(const PlotFamily& family) {
  // The list has one entry for each series and leaves none out, so its index is the series' index;
  // legend_entries and the width table of the second build_chart_drawing rely on that. A series
  // without a name is numbered from 1.
  std::vector<std::string> out;
  out.reserve(family.series.size());
  for (std::size_t k = 0; k < family.series.size(); ++k)
    out.push_back(first_series_name(family.series[k]).value_or("Series " + std::to_string(k + 1)));
  return out;
}

// Lists either the categories of the first series, for slices or when a single series varies its
// colours, or the series themselves. `deleted` holds category or series numbers to match, counted
// before the entries of horizontal bars are reversed.
ChartResult<std::vector<LegendEntry>> legend_entries(const PlotFamily& family, const ChartPalette& palette,
                                                     const std::vector<std::uint32_t>& deleted) {
  std::vector<LegendEntry> out;
  auto kept = [&](std::uint32_t k) { return std::find(deleted.begin(), deleted.end(), k) == deleted.end(); };
  const bool slices = family.kind == PlotFamilyKind::Pie || family.kind == PlotFamilyKind::Doughnut;
  if ((palette.vary || slices) && !family.series.empty()) {
    KAVLO_TRY_ASSIGN(auto categories, collect_series_category_texts(family.series.front(), std::nullopt));
    std::map<std::uint32_t, std::string> names(categories.begin(), categories.end());
    const SeriesValues values = read_number_cache(values_of(family.series.front()));
    // Names may reach further than the values: three values with a name at index 4 give five
    // entries. A category without a name is shown by its number from 1. The legend's limit bounds
    // the loop whatever count the cache states.
    std::uint32_t n = values.point_count;
    for (const auto& [i, t] : names) n = std::max(n, i + 1);
    for (std::uint32_t i = 0; i < n && i < base::kMaxChartLegendEntries; ++i) {
      if (!kept(i)) continue;
      const auto it = names.find(i);
      KAVLO_TRY_ASSIGN(auto key, point_colour(palette, 0, i));
      out.push_back({it == names.end() ? std::to_string(i + 1) : it->second, key, 0, i});
    }
    return out;
  }
  const auto texts = legend_entry_texts(family);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!kept(static_cast<std::uint32_t>(k))) continue;
    // Without a colour there is no key to draw, so the list ends with the palette.
    if (k >= palette.series.size()) break;
    const bool lines = family.kind == PlotFamilyKind::Line || family.kind == PlotFamilyKind::Scatter ||
                       (family.kind == PlotFamilyKind::Radar && family.radar_style != RadarStyle::Filled);
    const ChartColor key = lines && k < palette.lines.size() ? palette.lines[k] : palette.series[k];
    // The entry keeps its series' number. After the reversal below, an entry's place no longer
    // tells its series, and the caller needs the number to find the outline and the marker.
    out.push_back({texts[k], key, k, 0});
  }
  // Horizontal bars stack their series upward: the legend lists them from
  // the top, last first.
  if (family.kind == PlotFamilyKind::Bar && family.direction == BarDirection::Bar) std::reverse(out.begin(), out.end());
  return out;
}

// Places the keys and labels for entries of known widths and takes the room from the plot. At the
// top or bottom the entries flow in rows and wrap; at the sides they form one column. `s` is the
// text size and sets the other measures: at 9 points the key is 5 wide, its label starts 7 from
// the entry's left, and a row is 16.875 high. A legend that does not fit is an error and is not
// shrunk.
ChartResult<LegendLayout> layout_legend(const LegendState& legend, const PlotRect& frame, const PlotRect& plot,
                                        const std::vector<double>& label_widths, double s) {
  if (label_widths.size() > base::kMaxChartLegendEntries) return std::unexpected(chart_authoring_error("legend entry limit"));
  // A legend that overlays the chart is placed within the plot, another within the frame. Six
  // points on each side are kept free, which is where the 12 comes from.
  const PlotRect area = legend.overlay ? plot : frame;
  const double available = area.width - 12;
  const double available_height = area.height - 12;
  const double row = 1.875 * s;
  const LegendPosition position = legend.position;
  const bool flow = position == LegendPosition::Top || position == LegendPosition::Bottom;
  std::vector<ChartPoint> places;
  places.reserve(label_widths.size());
  double x = 0, y = 0, widest = 0;
  for (const double label : label_widths) {
    const double width = s * 7 / 9 + label + 4;
    // An entry wider than the area is refused before it is placed, so in the flowing layout each
    // entry fits at least on a row of its own.
    if (!std::isfinite(width) || width > available)
      return std::unexpected(chart_authoring_error("legend label exceeds chart width"));
    if (flow) {
      // Three entries 40 wide in 100 points: the first is at 0 and the second at 44, and the third
      // would reach 128, so it begins the next row. An entry at the start of a row does not wrap,
      // as a new row would not help it.
      if (x > 0 && x + width > available) {
        x = 0;
        y += row;
      }
      places.push_back({x, y});
      widest = std::max(widest, x + width);
      x += width + 4;
    } else {
      places.push_back({0, y});
      widest = std::max(widest, width);
      y += row;
    }
  }
  // In the flowing layout `y` is the top of the last row, whose height is still to be added; in
  // the column it has already moved past the last entry.
  const double total = label_widths.empty() ? 0 : (flow ? y + row : y);
  if (total > available_height) return std::unexpected(chart_authoring_error("legend entries exceed chart height"));
  LegendLayout out;
  out.plot = plot;
  // The plot gives up 10 points more than the legend's width or height. With entries 50 wide at
  // the right of an area ending at 300, the plot ends at 240 and the legend's box starts at 241,
  // so they do not touch. The result is not checked here: a plot left too narrow is caught by
  // build_chart_drawing.
  if (!legend.overlay) {
    switch (position) {
      case LegendPosition::Left:
        out.plot.x += widest + 10;
        out.plot.width -= widest + 10;
        break;
      case LegendPosition::Right:
      case LegendPosition::TopRight: out.plot.width -= widest + 10; break;
      case LegendPosition::Top:
        out.plot.y += total + 10;
        out.plot.height -= total + 10;
        break;
      case LegendPosition::Bottom: out.plot.height -= total + 10; break;
    }
  }
  ChartPoint origin;
  switch (position) {
    case LegendPosition::Left: origin = {area.x + 6, area.y + (area.height - total) / 2}; break;
    case LegendPosition::Top: origin = {area.x + (area.width - widest) / 2, area.y + 6}; break;
    case LegendPosition::Bottom: origin = {area.x + (area.width - widest) / 2, area.y + area.height - total - 6}; break;
    case LegendPosition::TopRight: origin = {area.x + area.width - widest - 6, area.y + 6}; break;
    case LegendPosition::Right:
      origin = {area.x + area.width - widest - 6, area.y + (area.height - total) / 2};
      break;
  }
  const double side = s * 5 / 9;
  out.box = {origin.x - 3, origin.y - 2, widest + 6, total + 4};
  // The key is centred in the height of its row, and the label's origin is a baseline, 7/6 of the
  // text size below the row's top. Both lists stay in the order of the widths given, so the caller
  // can match them to its entries by index.
  for (const auto& [ex, ey] : places) {
    out.keys.push_back({origin.x + ex, origin.y + ey + (row - side) / 2, side, side});
    out.label_origins.push_back({origin.x + ex + s * 7 / 9, origin.y + ey + s * 7 / 6});
  }
  return out;
}

// --- the whole chart

ChartResult<const PlotFamily*> drawable_plot_family(const ChartSpace& chart) {
  // The pointer returned is into `chart`, which has to outlive it. It is the first family of the
  // plot area, and the other functions here draw from that one. A plot area that was not read into
  // families is refused before `families` is used.
  const PlotArea& area = chart.chart.plot_area;
  if (!area.typed())
    return std::unexpected(invalid_value("c:plotArea", "unsupported or combination plot area is opaque"));
  if (area.families->empty()) return std::unexpected(missing_element("c:plot"));
  KAVLO_TRY(validate_plot_area_view(area));
  return &area.families->front();
}

namespace {

// Takes the points at `drop` (ascending point indexes) out of a number
// cache: its values, point indexes and per-point records, which run in step.
// Values that the cache does not place are points 0, 1, ... in order.
void drop_cache_points(NumberReference& reference, const std::vector<std::uint32_t>& drop) {
  // The entries are moved down in place: `k` reads, `kept` writes and `next` walks along `drop`.
  // That single pass needs both `drop` and the cached indexes to ascend. The point count is left
  // alone, so a dropped point becomes a blank and its neighbours keep their places.
  PointCache& cache = reference.cache;
  const std::size_t n = reference.values.size();
  const bool placed = cache.point_indexes.size() == n;
  const bool records = placed && cache.points.size() == n;
  std::size_t kept = 0;
  auto next = drop.begin();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t index = placed ? cache.point_indexes[k] : static_cast<std::uint32_t>(k);
    while (next != drop.end() && *next < index) ++next;
    if (next != drop.end() && *next == index) continue;
    reference.values[kept] = reference.values[k];
    if (placed) cache.point_indexes[kept] = index;
    // The test keeps an entry that has not moved from being assigned to itself by a move.
    if (records && kept != k) cache.points[kept] = std::move(cache.points[k]);
    ++kept;
  }
  // Values without indexes were numbered by their order, and removing one would renumber those
  // after it. Indexes are therefore written for the kept ones: of three values with the second
  // dropped, the remaining two are points 0 and 2. If nothing was dropped the order still holds,
  // and the cache stays as it was.
  if (!placed && kept != n) {
    // The kept values keep their points: the cache now places them.
    std::vector<std::uint32_t> indexes;
    indexes.reserve(kept);
    auto skip = drop.begin();
    for (std::uint32_t k = 0; indexes.size() < kept; ++k) {
      while (skip != drop.end() && *skip < k) ++skip;
      if (skip == drop.end() || *skip != k) indexes.push_back(k);
    }
    cache.point_indexes = std::move(indexes);
    cache.point_count = std::max<std::uint32_t>(cache.point_count, static_cast<std::uint32_t>(n));
    cache.from_part = true;
  }
  reference.values.resize(kept);
  if (placed) cache.point_indexes.resize(kept);
  if (records) cache.points.resize(kept);
}

// The point indexes of a number cache whose value is not finite, ascending.
std::vector<std::uint32_t> nonfinite_point_indexes(const NumberReference& reference) {
  // The list comes out in the order of the cache, so it ascends when the cached indexes do;
  // drop_cache_points and the union taken for scatter plots both depend on that.
  std::vector<std::uint32_t> out;
  if (reference.cache.point_indexes.size() != reference.values.size()) {
    // Values not placed by the cache: the k-th value is point k.
    for (std::size_t k = 0; k < reference.values.size(); ++k)
      if (!std::isfinite(reference.values[k])) out.push_back(static_cast<std::uint32_t>(k));
    return out;
  }
  for (std::size_t k = 0; k < reference.values.size(); ++k)
    if (!std::isfinite(reference.values[k])) out.push_back(reference.cache.point_indexes[k]);
  return out;
}

bool all_cached_numbers_finite(const ChartSeriesModel& series) {
  // Texts and missing sources hold no numbers and so count as finite.
  auto finite_source = [](const ChartDataSource* source) {
    const auto* r = source ? std::get_if<NumberReference>(&source->reference) : nullptr;
    return !r || std::all_of(r->values.begin(), r->values.end(), [](double v) { return std::isfinite(v); });
  };
  return finite_source(&series.value_source) &&
         finite_source(series.category_source ? &*series.category_source : nullptr);
}

}  // namespace

// Returns a copy of the chart without the points that cannot be drawn, and lists them in
// `skipped`. An empty result means that there was nothing to take out and the given chart can be
// drawn as it is; the scan at the start finds that before a copy is made.
std::optional<ChartSpace> without_nonfinite_points(const ChartSpace& chart, std::vector<SkippedChartPoint>& skipped) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.families) return std::nullopt;
  bool all_finite = true;
  for (const PlotFamily& family : *area.families)
    for (const ChartSeriesModel& series : family.series)
      all_finite = all_finite && all_cached_numbers_finite(series);
  if (all_finite) return std::nullopt;
  ChartSpace out = chart;
  for (PlotFamily& family : *out.chart.plot_area.families) {
    for (ChartSeriesModel& series : family.series) {
      auto* values = std::get_if<NumberReference>(&series.value_source.reference);
      auto* categories =
          series.category_source ? std::get_if<NumberReference>(&series.category_source->reference) : nullptr;
      // Outside scatter plots the two lists stay apart: a bad value removes the value, while a bad
      // category removes just the label, and the value at that index is still drawn.
      std::vector<std::uint32_t> points = values ? nonfinite_point_indexes(*values) : std::vector<std::uint32_t>{};
      std::vector<std::uint32_t> category_points;
      if (categories) {
        std::vector<std::uint32_t> x = nonfinite_point_indexes(*categories);
        if (family.kind == PlotFamilyKind::Scatter) {
          // A scatter point is left out whichever coordinate is not finite.
          std::vector<std::uint32_t> both;
          std::set_union(points.begin(), points.end(), x.begin(), x.end(), std::back_inserter(both));
          points = std::move(both);
        } else {
          category_points = std::move(x);
        }
      }
      // Points are reported before they are dropped, by the index they have in the cache. The last
      // field says whether the category or the value was at fault, which
      // describe_skipped_chart_point puts into words.
      const auto name = first_series_name(series);
      for (const std::uint32_t p : points) skipped.push_back({name, series.idx, p, false});
      for (const std::uint32_t p : category_points) skipped.push_back({name, series.idx, p, true});
      // family_data_range reads this mark: a family that has lost its last value this way is given
      // the range 0 to 1.
      if (!points.empty() || !category_points.empty()) family.nonfinite_points_left_out = true;
      if (values) drop_cache_points(*values, points);
      // A scatter plot drops the same indexes from both coordinates, so that the rest still pair
      // up.
      if (categories) drop_cache_points(*categories, family.kind == PlotFamilyKind::Scatter ? points : category_points);
    }
  }
  return out;
}

namespace {

// The serial day of a civil date in the 1900 date system (after February
// 1900).
double civil_serial(int year, int month, int day) {
  // The reverse of the calendar arithmetic in serial_date, with years that begin in March, so that
  // January and February count with the year before. 15 March 2023 is era 5, year 23, day 14,
  // which makes day 8414 of the era and serial 45000. It does not allow for the added leap day,
  // hence the limit to dates after February 1900.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

}  // namespace

// Gives a bar, line or area chart on a date axis one category for each day, month or year between
// its first and last date, with gaps where no point falls. Points on 1 January and 1 March 2023
// take month slots 0 and 2 of three, and February stays blank. An empty result means that the
// chart is to be drawn as it stands: it has no date axis, holds something that is not a date,
// spans too many units, or is in place already.
std::optional<ChartSpace> on_date_timeline(const ChartSpace& chart, const ChartLook& look) {
  const PlotArea& area = chart.chart.plot_area;
  if (!area.families || area.families->size() != 1) return std::nullopt;
  const PlotFamily& family = area.families->front();
  if (family.kind != PlotFamilyKind::Bar && family.kind != PlotFamilyKind::Line && family.kind != PlotFamilyKind::Area)
    return std::nullopt;
  std::string unit;
  bool dated = false;
  // The date axis must be the family's first one, which carries the categories. The unit is read
  // from the look at the same place in the list, and an empty one is settled from the dates below.
  for (std::size_t k = 0; k < area.axes.size() && k < look.axes.size(); ++k)
    if (area.axes[k].kind == AxisKind::Date && !family.axis_ids.empty() && area.axes[k].id == family.axis_ids[0]) {
      dated = true;
      unit = look.axes[k].base_time_unit;
    }
  if (!dated || family.series.empty()) return std::nullopt;
  // Every series' categories are dates of the date system.
  std::vector<std::vector<std::pair<std::uint32_t, DateParts>>> dates;
  bool first_of_month = true, first_of_year = true;
  for (const ChartSeriesModel& series : family.series) {
    const auto* categories =
        series.category_source ? std::get_if<NumberReference>(&series.category_source->reference) : nullptr;
    if (!categories) return std::nullopt;
    std::vector<std::pair<std::uint32_t, DateParts>> own;
    for (const auto& [index, v] : read_number_cache(*categories).points) {
      const auto parts = serial_date(v);
      // Serials below 61 lie before 1 March 1900, where civil_serial does not match the date
      // system, so a chart with such a date is left as it is.
      if (!parts || v < 61) return std::nullopt;
      first_of_month = first_of_month && parts->day == 1;
      first_of_year = first_of_year && parts->day == 1 && parts->month == 1;
      own.emplace_back(index, *parts);
    }
    dates.push_back(std::move(own));
  }
  // Without a stated unit the coarsest one that fits the dates is taken: years if each falls on 1
  // January, months if each is the first of a month, and days otherwise.
  if (unit.empty()) unit = first_of_year ? "years" : first_of_month ? "months" : "days";
  // A number that grows by one from each unit to the next, so differences of keys are numbers of
  // categories. December 2022 is 24275 as a month and January 2023 is 24276. For days the time of
  // day is dropped.
  auto key = [&](const DateParts& d) -> std::int64_t {
    if (unit == "years") return d.year;
    if (unit == "months") return static_cast<std::int64_t>(d.year) * 12 + d.month - 1;
    return static_cast<std::int64_t>(civil_serial(d.year, d.month, d.day));
  };
  // The two start at opposite extremes, so a chart without a date leaves `low` above `high` and is
  // turned away below. That test comes before the subtraction, which would overflow with the
  // starting values. The limit on the span keeps two distant dates from making a huge number of
  // categories.
  std::int64_t low = std::numeric_limits<std::int64_t>::max(), high = std::numeric_limits<std::int64_t>::min();
  for (const auto& own : dates)
    for (const auto& [index, d] : own) {
      low = std::min(low, key(d));
      high = std::max(high, key(d));
    }
  if (low > high || high - low >= static_cast<std::int64_t>(base::kMaxChartAnnotatedCategories)) return std::nullopt;
  const auto count = static_cast<std::uint32_t>(high - low + 1);
  // Nothing moves when every point already stands in its date's category.
  bool moved = false;
  for (std::size_t k = 0; k < family.series.size(); ++k) {
    const auto* values = std::get_if<NumberReference>(&family.series[k].value_source.reference);
    if (!values) return std::nullopt;
    if (read_number_cache(*values).point_count != count) moved = true;
    for (const auto& [index, d] : dates[k])
      if (key(d) - low != index) moved = true;
  }
  if (!moved) return std::nullopt;

  ChartSpace out = chart;
  PlotFamily& drawn = out.chart.plot_area.families->front();
  for (std::size_t k = 0; k < drawn.series.size(); ++k) {
    ChartSeriesModel& series = drawn.series[k];
    auto& values = std::get<NumberReference>(series.value_source.reference);
    std::map<std::uint32_t, std::uint32_t> slot_of;
    for (const auto& [index, d] : dates[k]) slot_of[index] = static_cast<std::uint32_t>(key(d) - low);
    // The map sorts the values by slot, so the rewritten cache has ascending indexes. When two
    // dates of a series share a unit, the later point of the cache replaces the earlier. A value
    // whose index has no date is left out.
    std::map<std::uint32_t, double> placed;
    for (const auto& [index, v] : read_number_cache(values).points)
      if (auto it = slot_of.find(index); it != slot_of.end()) placed[it->second] = v;
    // The values, their indexes and their records run in step, so the three are emptied together
    // before the values go back in.
    values.values.clear();
    values.cache.point_indexes.clear();
    values.cache.points.clear();
    for (const auto& [slot, v] : placed) {
      values.cache.point_indexes.push_back(slot);
      values.values.push_back(v);
    }
    values.cache.point_count = count;
    auto& categories = std::get<NumberReference>(series.category_source->reference);
    categories.values.clear();
    categories.cache.point_indexes.clear();
    categories.cache.points.clear();
    categories.cache.point_count = count;
    // The categories of the other series stay empty, as axis and legend labels are taken from the
    // first series.
    if (k != 0) continue;
    // The first day of every unit labels its category.
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      const std::int64_t v = low + slot;
      // The key is turned back into the serial of the unit's first day, which the category's
      // format code can then show as a date. A month key is split again by 12: 24278 is year 2023,
      // month 3.
      double serial = static_cast<double>(v);
      if (unit == "years") serial = civil_serial(static_cast<int>(v), 1, 1);
      else if (unit == "months") serial = civil_serial(static_cast<int>(v / 12), static_cast<int>(v % 12) + 1, 1);
      categories.cache.point_indexes.push_back(slot);
      categories.values.push_back(serial);
    }
  }
  return out;
}

// Gives a line such as: chart series "Sales" point 3 is not a finite number and is not drawn. A
// series without a name is told by its index, and the numbers are those of the file's cache, not
// counted from 1.
std::string describe_skipped_chart_point(const SkippedChartPoint& point) {
  std::string out = "chart series ";
  if (point.series_name) out += "\"" + *point.series_name + "\"";
  else out += std::to_string(point.series_index);
  out += point.category ? " category " : " point ";
  out += std::to_string(point.point_index);
  out += " is not a finite number and is not drawn";
  return out;
}

namespace {

// Used when the caller gives no means to measure text: half the text size for each byte, so
// "Total" at size 10 counts as 25 points. A character of several bytes counts once for each of
// them.
double default_measure(const ChartLabel& label) { return static_cast<double>(label.text.size()) * label.size * 0.5; }

ChartPath rectangle_fill(const PlotRect& r, const ChartColor& c) {
  return ChartPath{polyline_path({{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}},
                                 true),
                   c, std::nullopt, 0, {}};
}

// Takes `amount` off one side of a rectangle; false when nothing is left.
bool take_side(PlotRect& r, AxisPosition side, double amount) {
  // One point or less counts as nothing left. The rectangle is changed even when the answer is
  // false, so a caller that goes on regardless works with the smaller one.
  switch (side) {
    case AxisPosition::Left:
      r.x += amount;
      r.width -= amount;
      break;
    case AxisPosition::Right: r.width -= amount; break;
    case AxisPosition::Top:
      r.y += amount;
      r.height -= amount;
      break;
    case AxisPosition::Bottom: r.height -= amount; break;
  }
  return r.width > 1 && r.height > 1;
}

void set_axis_lengths(ChartLook& look, const std::vector<ChartAxis>& axes, const PlotRect& plot) {
  // The list is lengthened to cover the axes and is not cut, so looks already there are kept. An
  // axis' length is an input to its value scale, so this has to run again after the plot changes
  // size and before a scale is made.
  look.axes.resize(std::max(look.axes.size(), axes.size()));
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const bool vertical = axes[k].position == AxisPosition::Left || axes[k].position == AxisPosition::Right;
    look.axes[k].length = vertical ? plot.height : plot.width;
  }
}

}  // namespace

// Lays out a chart from the outside in: the title, the legend and the axis titles each take their
// room from what is left, a trial run of the axis labels measures theirs, and the remainder is the
// plot. The marks, the annotations and the data labels are then made for that one rectangle and
// set of scales. The order matters, as each step reads the rectangle the one before it left.
ChartResult<ChartDrawing> build_chart_drawing(const ChartSpace& chart, double width, double height,
                                              const ChartDrawingInputs& inputs) {
  KAVLO_TRY_ASSIGN(const PlotFamily* family, drawable_plot_family(chart));
  KAVLO_TRY(check_chart_bounds(0, 0, width, height));
  // A copy, because the lengths of the axes are written into it as the plot takes shape.
  ChartLook look = inputs.look;
  const LabelMeasure measure = inputs.measure ? inputs.measure : LabelMeasure(default_measure);
  ChartPalette palette = inputs.palette;
  const bool pie = family->kind == PlotFamilyKind::Pie || family->kind == PlotFamilyKind::Doughnut;
  // Colours that vary by point make sense for slices or for a single series; with several series
  // they would no longer tell the series apart.
  palette.vary = look.vary_colors && (pie || family->series.size() == 1);
  ChartDrawing out;
  PlotRect area{6, 6, width - 12, height - 12};
  if (area.width <= 1 || area.height <= 1)
    return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for the fixed plot margins"));
  // More slices than a page can show are refused before anything of them is
  // measured (their legend lists every category).
  if (pie)
    for (const ChartSeriesModel& series : family->series) {
      // The number of values decides, whatever their size. Each series is checked by itself, since
      // each ring of a doughnut has its own slices.
      const std::size_t count = values_of(series).values.size();
      if (count > base::kMaxChartPieSlices)
        return std::unexpected(invalid_value("pie and doughnut slices", "slice count " + std::to_string(count) +
                                                                         " exceeds " +
                                                                         std::to_string(base::kMaxChartPieSlices)));
    }

  // The title, centred at the top.
  if (look.title && !look.title->lines.empty()) {
    const ChartTextStyle& style = look.title->style;
    // At its stated place (its top-left corner), else centred at the top.
    const bool placed = look.title->x.has_value();
    // The y of a text is its baseline, so the text size is added to the top edge to bring the
    // first line below it. Stated places are fractions of the whole chart, not of the area inside
    // the margin.
    double y = (look.title->y ? *look.title->y * height : area.y) + style.size;
    for (const std::string& line : look.title->lines) {
      out.texts.push_back(chart_label(line, style, placed ? *look.title->x * width : width / 2, y,
                                      placed ? LabelAlign::Start : LabelAlign::Centre));
      y += style.size * 1.2;
    }
    // Two lines at size 14 take 2 x 14 x 1.2 + 6 = 39.6 points off the top. A title that overlays
    // the chart takes nothing.
    if (!look.title->overlay) take_side(area, AxisPosition::Top, look.title->lines.size() * style.size * 1.2 + 6);
  }

  // The legend, beside what is left.
  std::vector<ChartLabel> legend_labels;
  if (chart.chart.legend) {
    KAVLO_TRY_ASSIGN(auto entries, legend_entries(*family, palette, look.legend_deleted));
    std::vector<double> widths;
    for (const LegendEntry& e : entries) widths.push_back(measure(chart_label(e.text, look.legend_text, 0, 0)));
    if (!entries.empty()) {
      // The same rectangle is passed as frame and as plot, since what is left at this point is
      // both the space for the legend and the space it is taken from.
      KAVLO_TRY_ASSIGN(auto layout, layout_legend(chart.chart.legend->state, area, area, widths, look.legend_text.size));
      if (look.legend_layout) {
        // A legend the file places stands there, its entries in the middle
        // of the rectangle it states (from its corner without one).
        const ManualLayout& m = *look.legend_layout;
        // The stated layout is in fractions of the chart's size. The legend keeps the arrangement
        // found above and is moved as a whole, so the keys and the label origins get the same
        // shift.
        PlotRect box{m.x * width, m.y * height, m.width * width, m.height * height};
        if (box.width <= 0 || box.height <= 0) box = {box.x, box.y, layout.box.width, layout.box.height};
        const double dx = box.x + (box.width - layout.box.width) / 2 - layout.box.x;
        const double dy = box.y + (box.height - layout.box.height) / 2 - layout.box.y;
        for (PlotRect& key : layout.keys) key.x += dx, key.y += dy;
        for (ChartPoint& origin : layout.label_origins) origin.x += dx, origin.y += dy;
        layout.box = box;
      }
      // A series drawn as a line has a line for its key, with its marker.
      const bool line_keys = !palette.vary && (family->kind == PlotFamilyKind::Line ||
                                               (family->kind == PlotFamilyKind::Scatter &&
                                                family->scatter_style != ScatterStyle::Marker &&
                                                family->scatter_style != ScatterStyle::None) ||
                                               (family->kind == PlotFamilyKind::Radar &&
                                                family->radar_style != RadarStyle::Filled));
      for (std::size_t k = 0; k < entries.size() && k < layout.keys.size(); ++k) {
        const PlotRect& r = layout.keys[k];
        if (line_keys) {
          // The line is 1.8 times as long as the key is wide, reaching past it by 0.4 on each
          // side. The label is moved right by the same 0.4 further down, so the longer line does
          // not run into it.
          const double y = r.y + r.height / 2;
          out.legend_keys.push_back(ChartPath{polyline_path({{r.x - r.width * 0.4, y}, {r.x + r.width * 1.4, y}}, false),
                                              std::nullopt, entries[k].key, 2, {}});
          const bool markers = family->kind == PlotFamilyKind::Line ? family->marker
                               : family->kind == PlotFamilyKind::Radar
                                   ? family->radar_style == RadarStyle::Marker
                                   : family->scatter_style == ScatterStyle::LineMarker ||
                                         family->scatter_style == ScatterStyle::SmoothMarker;
          // A circle stands in when the series states no symbol, and "none" leaves the line
          // without a marker. The series is found by the entry's own number and not by its row,
          // because rows of deleted entries are missing from the legend.
          std::string_view symbol = "circle";
          const std::size_t s = entries[k].series;
          if (s < look.series.size() && look.series[s].marker && look.series[s].marker->symbol)
            symbol = *look.series[s].marker->symbol;
          if (markers && symbol != "none")
            emit_symbol_marker_paths({{r.x + r.width / 2, y}}, symbol, r.height, entries[k].key, out.legend_keys);
          legend_labels.push_back(chart_label(entries[k].text, look.legend_text, layout.label_origins[k].x + r.width * 0.4,
                                              layout.label_origins[k].y));
          continue;
        }
        ChartPath key = rectangle_fill(layout.keys[k], entries[k].key);
        // A series' key has the series' outline.
        const std::size_t s = entries[k].series;
        // The outline is capped at 1 point, as a thick one would cover much of a key this small.
        // With varied colours the entries are points rather than series, so no series' outline is
        // used.
        if (!palette.vary && s < palette.outlines.size() && palette.outlines[s] && !palette.outlines[s]->hidden) {
          const LinePaint& line = *palette.outlines[s];
          key.stroke = ChartColor{line.red, line.green, line.blue, line.alpha};
          key.stroke_width = std::min(line.width > 0 ? line.width : 0.75, 1.0);
        }
        out.legend_keys.push_back(std::move(key));
        legend_labels.push_back(chart_label(entries[k].text, look.legend_text, layout.label_origins[k].x,
                                            layout.label_origins[k].y));
      }
      area = layout.plot;
      out.legend = layout.box;
    }
  }

  // A plot the file places stands there: an inner layout is the plot
  // itself, an outer one the plot with its axis labels.
  std::optional<PlotRect> placed_plot;
  if (look.plot_layout) {
    const ManualLayout& m = *look.plot_layout;
    const PlotRect r{m.x * width, m.y * height, m.width * width, m.height * height};
    if (m.inner) placed_plot = r;
    else area = r;
  }
  const auto& axes = chart.chart.plot_area.axes;
  const DisplayBlanksAs blanks = chart.chart.display_blanks_as;
  PlotRect plot = area;
  std::vector<ChartLabel> axis_titles;
  if (family->kind == PlotFamilyKind::Radar) {
    // Two text sizes are kept free on each side for the category names, which stand around the
    // outside of the circle.
    const double m = look.text.size * 2;
    plot = {area.x + m, area.y + m, area.width - 2 * m, area.height - 2 * m};
  } else if (!pie) {
    // Axis titles outside the labels, then the room the labels take.
    for (std::size_t k = 0; k < axes.size() && k < look.axes.size(); ++k) {
      if (axes[k].deleted || !look.axes[k].title || look.axes[k].title->lines.empty()) continue;
      const ChartTitleLook& t = *look.axes[k].title;
      const bool vertical = axes[k].position == AxisPosition::Left || axes[k].position == AxisPosition::Right;
      std::string text;
      for (const std::string& line : t.lines) text += (text.empty() ? "" : " ") + line;
      // A title takes 1.3 times its text size and 2 points more from its side. The room is taken
      // before the next axis is handled, so a second title on the same side comes to stand inside
      // the first and not on top of it.
      const double room = t.style.size * 1.3;
      ChartLabel label = chart_label(text, t.style, 0, 0, LabelAlign::Centre);
      if (vertical) {
        label.rotation = t.rotation != 0 ? t.rotation : -90;
        label.y = plot.y + plot.height / 2;
        label.x = axes[k].position == AxisPosition::Left ? plot.x + t.style.size : plot.x + plot.width - t.style.size * 0.3;
      } else {
        label.x = plot.x + plot.width / 2;
        label.y = axes[k].position == AxisPosition::Bottom ? plot.y + plot.height - t.style.size * 0.3
                                                           : plot.y + t.style.size;
      }
      axis_titles.push_back(std::move(label));
      if (!take_side(plot, axes[k].position, room + 2))
        return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for its axis titles"));
    }
    set_axis_lengths(look, axes, plot);
    // A trial run on the space before the labels have theirs, used for nothing but measuring. The
    // notes are left out here, as the final run makes the same ones. The final plot is smaller and
    // may carry other ticks, so the room found is an estimate.
    KAVLO_TRY_ASSIGN(auto trial, build_axis_annotations(*family, axes, plot, blanks, &look, nullptr));
    double left = 0, right = 0, top = 0, bottom = 0;
    for (const ChartLabel& label : trial.texts) {
      const double w = measure(label);
      if (label.rotation != 0) {
        // A turned label needs the room its turned box reaches past the plot.
        const double shift = label.align == LabelAlign::Centre ? w / 2 : label.align == LabelAlign::End ? w : 0;
        const double a = label.rotation * 0.017453292519943295;
        const double c = std::cos(a), s = std::sin(a);
        double min_x = label.x, max_x = label.x, min_y = label.y, max_y = label.y;
        for (const double bx : {-shift, w - shift})
          for (const double by : {-label.size * 0.8, label.size * 0.25}) {
            const double px = label.x + c * bx - s * by, py = label.y + s * bx + c * by;
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
          }
        left = std::max(left, plot.x - min_x + 2);
        right = std::max(right, max_x - (plot.x + plot.width) + 2);
        top = std::max(top, plot.y - min_y + 2);
        bottom = std::max(bottom, max_y - (plot.y + plot.height) + 2);
        continue;
      }
      // The alignment tells which side a level label is on: those ending at their anchor stand
      // left of the plot, those starting there stand right, and centred ones are above or below,
      // told apart by the plot's middle. The 6 points are the gap of 4 between label and plot and
      // 2 to spare.
      if (label.align == LabelAlign::End) left = std::max(left, w + 6);
      else if (label.align == LabelAlign::Start) right = std::max(right, w + 6);
      else if (label.y > plot.y + plot.height / 2) bottom = std::max(bottom, label.size * 1.25 + 4);
      else top = std::max(top, label.size * 1.25 + 4);
    }
    // The end labels of a horizontal axis reach half their width past it.
    for (const ChartLabel& label : trial.texts)
      if (label.align == LabelAlign::Centre && label.rotation == 0) {
        const double half = measure(label) / 2;
        left = std::max(left, plot.x + half - label.x);
        right = std::max(right, label.x + half - (plot.x + plot.width));
      }
    // The topmost label of a vertical axis is centred on its tick and so reaches above the plot; a
    // small strip is kept free at the top and the right even when no label asks for one.
    top = std::max(top, look.text.size * 0.6);
    right = std::max(right, look.text.size * 0.6);
    if (!take_side(plot, AxisPosition::Left, left) || !take_side(plot, AxisPosition::Right, right) ||
        !take_side(plot, AxisPosition::Top, top) || !take_side(plot, AxisPosition::Bottom, bottom))
      return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for its axis labels"));
  } else {
    const double m = std::min(area.width, area.height) * 0.02;
    plot = {area.x + m, area.y + m, area.width - 2 * m, area.height - 2 * m};
  }
  // Set after the room for labels was taken, so a plot with a stated inner place keeps exactly
  // that place and its labels go wherever they fall around it.
  if (placed_plot) plot = *placed_plot;
  // Written as a negation so that a size that is NaN is refused as well.
  if (!(plot.width > 0) || !(plot.height > 0))
    return std::unexpected(invalid_value("chart geometry bounds", "chart is too small for the fixed plot margins"));
  out.plot = plot;
  out.clip = plot;
  // Markers at the plot's edges are drawn whole: the clip leaves room for
  // the largest of them.
  const bool markers = (family->kind == PlotFamilyKind::Line && family->marker) ||
                       (family->kind == PlotFamilyKind::Scatter && (family->scatter_style == ScatterStyle::LineMarker ||
                                                                     family->scatter_style == ScatterStyle::Marker ||
                                                                     family->scatter_style == ScatterStyle::SmoothMarker)) ||
                       (family->kind == PlotFamilyKind::Radar && family->radar_style == RadarStyle::Marker);
  if (markers) {
    // Half the largest marker lies outside the plot when its point is on the edge. At the default
    // of 7 the clip grows by 4.5 points on each side, and with a marker of 10 by 6.
    double largest = 7;
    for (const SeriesLook& s : look.series)
      if (s.marker && s.marker->size) largest = std::max(largest, *s.marker->size);
    const double room = largest / 2 + 1;
    out.clip = {plot.x - room, plot.y - room, plot.width + 2 * room, plot.height + 2 * room};
  }
  // The plot has its final size now, so the lengths are set again before the scales and the
  // annotations are made from them. Left out, the ticks would be chosen for the trial's longer
  // axes.
  set_axis_lengths(look, axes, plot);
  KAVLO_TRY_ASSIGN(auto scales, scale_family_axes(*family, axes, blanks, &look));
  KAVLO_TRY_ASSIGN(out.marks, build_series_geometry(*family, plot, blanks, scales, palette, &look.series));
  // A chart without marks is an error, except where the marks are missing for a known reason:
  // points were taken out beforehand, or a radar chart has values that all lie outside its range.
  // Such a chart is drawn with its axes alone.
  if (out.marks.empty() && !inputs.points_skipped) {
    bool cached = false;
    for (const auto& s : family->series) cached = cached || !values_of(s).values.empty();
    if (family->kind != PlotFamilyKind::Radar || !cached)
      return std::unexpected(invalid_value("c:plotArea", "plot has no renderable cached data"));
  }
  KAVLO_TRY_ASSIGN(auto annotations, build_axis_annotations(*family, axes, plot, blanks, &look, &out.notes));
  out.gridlines = std::move(annotations.gridlines);
  out.axis_lines = std::move(annotations.axis_lines);
  out.tick_marks = std::move(annotations.tick_marks);
  // The title is set aside so that the axis labels come first in the list. The final order is axis
  // labels, title, axis titles, data labels and legend labels.
  std::vector<ChartLabel> texts = std::move(out.texts);
  out.texts = std::move(annotations.texts);
  out.texts.insert(out.texts.end(), texts.begin(), texts.end());
  out.texts.insert(out.texts.end(), axis_titles.begin(), axis_titles.end());
  KAVLO_TRY(build_chart_geometry(*family, plot, blanks, scales, out.texts, look.data_label_text, &out.notes));
  out.texts.insert(out.texts.end(), legend_labels.begin(), legend_labels.end());
  // A last check on the assembled paths: a coordinate that is not finite ends in an error instead
  // of reaching the drawing.
  KAVLO_TRY(check_render_path_finite(out.gridlines));
  KAVLO_TRY(check_render_path_finite(out.marks));
  KAVLO_TRY(check_render_path_finite(out.axis_lines));
  KAVLO_TRY(check_render_path_finite(out.tick_marks));
  KAVLO_TRY(check_render_path_finite(out.legend_keys));
  return out;
}

// The form for callers that have measured the legend themselves and state nothing but colours. It
// wraps those widths in a measure function and calls the form above with an otherwise default
// look.
ChartResult<ChartDrawing> build_chart_drawing(const ChartSpace& chart, double width, double height,
                                              const std::vector<ChartColor>& colours,
                                              const std::vector<double>& legend_label_widths, bool points_skipped) {
  ChartDrawingInputs inputs;
  inputs.palette.series = colours;
  inputs.points_skipped = points_skipped;
  // Legend labels measure as given, in entry order; other labels by size.
  auto widths = std::make_shared<std::map<std::string, double>>();
  // A chart without a family leaves the table empty and is not refused here; the call at the end
  // reports it.
  if (const auto* family = chart.chart.plot_area.families && !chart.chart.plot_area.families->empty()
                               ? &chart.chart.plot_area.families->front()
                               : nullptr) {
    const auto texts = legend_entry_texts(*family);
    for (std::size_t k = 0; k < texts.size() && k < legend_label_widths.size(); ++k)
      widths->emplace(texts[k], legend_label_widths[k]);
  }
  // Widths are looked up by text. Of two series with the same name the first width counts for
  // both, and another label that happens to have that text gets it too. The function holds a share
  // in the table, so the table lives as long as the last copy of the function.
  inputs.measure = [widths](const ChartLabel& label) {
    const auto it = widths->find(label.text);
    return it != widths->end() ? it->second : default_measure(label);
  };
  return build_chart_drawing(chart, width, height, inputs);
}

}  // namespace kavlo::chart
