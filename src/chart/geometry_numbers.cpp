// Chart geometry: numbers in their format codes (General, fixed and
// percent forms, literals, dates) as axis and data labels show them.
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

// A number as General shows it: at most fifteen significant digits (the
// precision the authoring application keeps and shows, so a cached
// 0.60000000000000009 shows 0.6), in the fewest that read back, without
// exponent; zero without its sign.
std::string general_text(double x) {
  const double shown = base::at_fifteen_digits(x);
  if (shown == 0) return "0";
  return base::shortest_decimal(shown);
}

// Each refusal quotes the whole format code, which is why the section formatters take `code`
// beside the one section they work on.
ChartError unsupported_code(std::string_view code) {
  return invalid_value("c:numFmt/@formatCode projection", std::string(code));
}

// The sections of a format code, split at the semicolons outside quotes,
// escapes and brackets.
std::vector<std::string_view> code_sections(std::string_view code) {
  // The views point into `code`, so the text behind it must outlive them.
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
      // The character after a backslash, underscore or asterisk belongs to it, so an escaped
      // semicolon doesn't split. If nothing follows, k steps past the end and the loop stops.
      ++k;
    } else if (c == ';') {
      out.push_back(code.substr(start, k - start));
      start = k + 1;
    }
  }
  // The last section has no semicolon after it and is added here, even when empty. The result thus
  // has at least one entry, which lets format_number_with_code read sections[0] unchecked; "0;"
  // gives "0" and an empty section.
  out.push_back(code.substr(start));
  return out;
}

}  // namespace

// Compares without regard to ASCII case: setting bit 0x20 turns a capital letter into its small
// one. The length is tested first, so the loop can read seven characters, and format_section can
// pass any seven-character slice.
bool equals_general(std::string_view s) {
  if (s.size() != 7) return false;
  static constexpr std::string_view kGeneral = "general";
  for (std::size_t k = 0; k < 7; ++k)
    if (static_cast<char>(s[k] | 0x20) != kGeneral[k]) return false;
  return true;
}

namespace {

// The digits of |x| with `decimals` places, grouped by thousands when
// asked, the integer part padded to `min_integer` digits.
std::string fixed_digits(double x, std::size_t decimals, std::size_t optional_decimals, std::size_t min_integer,
                         bool grouped) {
  // Halves round away from zero, as the authoring application shows them.
  const std::size_t places = decimals + optional_decimals;
  // printf rounds the exact binary value and sends exact ties to the even digit, so the rounding
  // is done beforehand: 0.125 at two places becomes 12.5, then 13, then 0.13, where printf alone
  // gives 0.12.
  double shown = std::fabs(x);
  if (places <= 15) {
    const double scale = std::pow(10.0, static_cast<double>(places));
    const double rounded = std::round(shown * scale) / scale;
    // A very large x times the scale can overflow to infinity; the unrounded value is then kept
    // and printed.
    if (std::isfinite(rounded)) shown = rounded;
  }
  // The largest double has 309 digits before the point, so 400 characters beyond the decimal
  // places leave room for them, the point and the terminator.
  std::string text(places + 400, '\0');
  const int n = std::snprintf(text.data(), text.size(), "%.*f", static_cast<int>(places), shown);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t dot = text.find('.');
  std::string integer = text.substr(0, dot);
  // Places past `decimals` are optional and lose their trailing zeros: with one fixed and two
  // optional places, 1.5 is printed as 1.500 and cut to 1.5, while 1 keeps its fixed zero as 1.0.
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  while (fraction.size() > decimals && fraction.back() == '0') fraction.pop_back();
  // With no required integer digit a lone zero goes, so "#.##" shows 0.5 as ".5" and zero as empty
  // text.
  if (integer == "0" && min_integer == 0) integer.clear();
  while (integer.size() < min_integer) integer.insert(integer.begin(), '0');
  if (grouped && integer.size() > 3) {
    std::string g;
    const std::size_t lead = integer.size() % 3;
    for (std::size_t k = 0; k < integer.size(); ++k) {
      // `lead` is the length of the short first group: 1234567 has lead 1 and gets commas before
      // positions 1 and 4. The k >= lead test matters because k - lead is unsigned: for 12345,
      // lead is 2 and at k = 1 the difference wraps to a multiple of three, which would put a
      // comma after the 1.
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
  // The section is read once from left to right into counts and flags, and the number is formatted
  // only after the loop. Literals before the digits gather in `prefix`, later ones in `suffix`.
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
    // Tested before the switch, since the e in General would otherwise be refused as an exponent.
    // k moves by six here and by one more in the loop.
    if (k + 7 <= section.size() && equals_general(section.substr(k, 7))) {
      general = true;
      k += 6;
      continue;
    }
    switch (c) {
      case '"': {
        const std::size_t close = section.find('"', k + 1);
        if (close == std::string_view::npos) return std::unexpected(unsupported_code(code));
        literal(section.substr(k + 1, close - k - 1));
        k = close;
        break;
      }
      case '\\':
        if (k + 1 < section.size()) literal(section.substr(++k, 1));
        break;
      case '_':
        // The character after the underscore only stands for a width, so "_)" becomes one plain
        // space.
        ++k;
        literal(" ");
        break;
      // The fill character after an asterisk is dropped and nothing is repeated.
      case '*': ++k; break;
      case '[': {
        const std::size_t close = section.find(']', k);
        if (close == std::string_view::npos) return std::unexpected(unsupported_code(code));
        const std::string_view inside = section.substr(k + 1, close - k - 1);
        // The text starts after the dollar sign, so its length is the dash's position less one: in
        // [$€-407] the dash is at byte 4 and the three bytes of the euro sign are taken. Without a
        // dash everything after the dollar sign is taken.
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
        // The digits must form one run, because a literal can only go before or after the number;
        // a code such as "000-0000" is refused.
        if (after_digits) return std::unexpected(unsupported_code(code));
        digits_seen = true;
        // A comma's meaning depends on what follows. In "#,##0" a digit comes next, so the pending
        // comma turns into thousands grouping; in "0,," none does, so both stay as scaling and
        // 2500000 is divided down to 2.5 and shown as 3.
        if (scale_commas) {
          grouped = true;
          scale_commas = 0;
        }
        // After the point a 0 is a fixed place, while # and ? are optional ones. Before it, 0 and
        // ? each ask for an integer digit and # asks for none.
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
        // Plain char may be signed, which would make bytes from 0x80 up negative and fail these
        // comparisons.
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
  // The limit bounds the buffer that fixed_digits allocates and keeps its cast of the places to
  // int in range.
  if (decimals + optional_decimals > 65535) return std::unexpected(unsupported_code(code));
  // Each percent sign multiplies by 100 besides being shown: "0%" turns 0.256 into 25.6 and shows
  // 26%.
  for (std::size_t k = 0; k < percents; ++k) x *= 100;
  for (std::size_t k = 0; k < scale_commas; ++k) x /= 1000;
  // The caller's x is finite, but the percent factors can overflow it, so it is tested again.
  if (!std::isfinite(x)) return std::unexpected(invalid_value("c:numFmt value", base::shortest_decimal(x)));
  std::string body;
  if (general) body = general_text(std::fabs(x));
  else if (digits_seen) body = fixed_digits(x, decimals, optional_decimals, min_integer, grouped);
  // A section with neither digits nor General shows just its literals, and an empty one shows
  // nothing: "0;;" hides negative values and zero.
  return prefix + body + suffix;
}

// Whether a section shows a date or a time: a y, m, d, h or s outside
// quotes, escapes and brackets.
bool is_date_section(std::string_view section) {
  for (std::size_t k = 0; k < section.size(); ++k) {
    // The folded character serves only the letter tests. The marks are compared unfolded, because
    // the extra bit would change a bracket, backslash or underscore into another character.
    const char c = static_cast<char>(section[k] | 0x20);
    if (section[k] == '"') {
      const std::size_t close = section.find('"', k + 1);
      // Answering false sends the section to format_section, which refuses the unclosed quote.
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

// Indexed by month - 1, so the month must be 1 to 12. The short forms are cut by bytes, which
// works because the names are plain ASCII.
constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
// Indexed by DateParts::weekday, where 0 is Sunday, as serial_date computes it.
constexpr std::string_view kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

// The negated comparison also turns away NaN, for which serial >= 0 is false.
std::optional<DateParts> serial_date(double serial) {
  if (!(serial >= 0) || serial >= 2958466) return std::nullopt;  // before 1900 or after 9999
  const auto days = static_cast<std::int64_t>(std::floor(serial));
  std::int64_t seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
  std::int64_t whole = days;
  // Rounding to whole seconds can reach a full day: 1.999999 gives 86400 seconds, which becomes
  // midnight of day 2 rather than hour 24.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++whole;
  }
  DateParts out;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  out.weekday = static_cast<int>((whole + 6) % 7);  // day 1, 1 January 1900, was a Sunday in this count
  if (whole == 0) return out;  // 0 January 1900
  // The serial count has a 29 February 1900 that the Gregorian calendar lacks, so the arithmetic
  // below can't yield it and it is answered here.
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
  // An era is 400 years, or 146097 days. z is positive for every serial that gets here, so plain
  // division rounds down as needed. For serial 61, z is 693960, era 4, doe 109572, yoe 300 and doy
  // 0, which ends as 1 March 1900.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, so the leap day falls at the end of the year; 153 is the number
  // of days in five months from March on.
  const std::int64_t mp = (5 * doy + 2) / 153;
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the year that began the March before, so they need one more:
  // serial 1 gives yoe 299 in era 4, month 1, and thus 1900.
  out.year = static_cast<int>(yoe + era * 400 + (out.month <= 2 ? 1 : 0));
  return out;
}

namespace {

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// One date section applied to a serial day number: years (yy, yyyy),
// months (m, mm, mmm, mmmm, mmmmm), days (d, dd, ddd, dddd), hours,
// minutes (an m after an h or before an s), seconds and AM/PM, with the
// literals of a number section. Elapsed times ([h]) and fractions of a
// second are refused.
ChartResult<std::string> format_date_section(std::string_view code, std::string_view section, double x) {
  // A negative value has no date, so it is refused here even if the code has a section for
  // negatives.
  const auto date = serial_date(x);
  if (!date) return std::unexpected(unsupported_code(code));
  // The section is first cut into tokens and written out afterwards, because an m depends on its
  // neighbours and an AM/PM at the end changes the hours before it.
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
      // Matched ahead of the letter runs, or the M would be read as a month. `count` keeps the
      // marker's length, which later chooses between AM and A.
      tokens.push_back({'a', 5, {}});
      twelve_hour = true;
      k += 4;
    } else if (section.substr(k, 3) == "A/P" || section.substr(k, 3) == "a/p") {
      tokens.push_back({'a', 3, {}});
      twelve_hour = true;
      k += 2;
    } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
      // A run of the same letter in either case is one token, and its length selects the form
      // shown.
      std::size_t n = 1;
      while (k + n < section.size() && (section[k + n] | 0x20) == lower) ++n;
      tokens.push_back({lower, n, {}});
      k += n - 1;
    } else if (c == '0' || c == '#' || c == '?' || c == '@' || lower == 'e') {
      // Digit placeholders have no meaning in a date here, so a fraction of a second as in "ss.00"
      // ends in a refusal.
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
    if (tokens[k].kind != 'm' || tokens[k].count > 2) continue;
    // Literals between the tokens are skipped in both directions. In "yyyy-mm-dd hh:mm" the first
    // mm has y before it and d after it and stays a month; the second finds hh and becomes
    // minutes. Three or more letters are always a month.
    std::size_t before = k, after = k + 1;
    while (before > 0 && tokens[before - 1].kind == 0) --before;
    while (after < tokens.size() && tokens[after].kind == 0) ++after;
    if ((before > 0 && tokens[before - 1].kind == 'h') || (after < tokens.size() && tokens[after].kind == 's'))
      tokens[k].kind = 'n';
  }
  std::string out;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = date->hour % 12 == 0 ? 12 : date->hour % 12;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case 0: out += t.text; break;
      case 'y': out += t.count <= 2 ? two_digits(date->year % 100) : std::to_string(date->year); break;
      case 'm':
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

// The sign or zero picks the section, then the section's content picks the date or the number
// formatter. An empty code counts as General.
ChartResult<std::string> format_number_with_code(std::string_view code, double x) {
  if (!std::isfinite(x)) return std::unexpected(invalid_value("c:numFmt value", base::shortest_decimal(x)));
  if (code.empty() || equals_general(code)) return general_text(x);
  const std::vector<std::string_view> sections = code_sections(code);
  // A fourth section is accepted but never used for a number.
  if (sections.size() > 4) return std::unexpected(unsupported_code(code));
  std::string_view section = sections[0];
  // Set when the negative section is used: its own literals then carry the sign and no minus is
  // added, so "0;(0)" shows -5 as (5).
  bool signed_by_section = false;
  if (x < 0 && sections.size() >= 2) {
    section = sections[1];
    signed_by_section = true;
  } else if (x == 0 && sections.size() >= 3) {
    section = sections[2];
  }
  // Must come before format_section, which refuses date letters. The value is passed with its
  // sign.
  if (is_date_section(section)) return format_date_section(code, section, x);
  // The text comes back without a sign. With "0.0", -0.25 becomes 0.3 and gets its minus, while
  // -0.04 becomes 0.0 and gets none. The minus goes before any prefix, so "$0" shows -5 as -$5.
  KAVLO_TRY_ASSIGN(auto text, format_section(code, section, x));
  // The minus sign stays when the value is shown as other than zero.
  if (x < 0 && !signed_by_section && text.find_first_of("123456789") != std::string::npos) text.insert(0, "-");
  return text;
}

// Never reports an error: when the formatter refuses, the plain decimal is returned and the caller
// learns of it only through `notes`, which may be null.
std::string format_number_or_general(std::string_view code, double value, std::vector<std::string>* notes) {
  if (auto text = format_number_with_code(code, value)) return std::move(*text);
  if (notes) {
    std::string note = "chart number format `" + std::string(code) + "` is drawn as General";
    // Many points share one code, so the same note is added only once.
    if (std::find(notes->begin(), notes->end(), note) == notes->end()) notes->push_back(std::move(note));
  }
  return base::shortest_decimal(value);
}

ChartResult<std::string> format_chart_number(const std::optional<NumberFormat>& format, double value) {
  return format_number_with_code(format ? std::string_view(format->format_code) : std::string_view("General"), value);
}

ChartResult<std::vector<std::pair<std::uint32_t, std::string>>> collect_series_category_texts(
    const ChartSeriesModel& series, const std::optional<NumberFormat>& format, std::vector<std::string>* notes) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  if (!series.category_source) return out;
  if (const auto* s = std::get_if<StringReference>(&series.category_source->reference)) {
    // Point indexes are used only if there is one for each text; otherwise the texts are numbered
    // by position from 0.
    const bool indexed = s->cache.point_indexes.size() == s->texts.size();
    for (std::size_t k = 0; k < s->texts.size(); ++k)
      out.emplace_back(indexed ? s->cache.point_indexes[k] : static_cast<std::uint32_t>(k), s->texts[k]);
    return out;
  }
  const auto& n = std::get<NumberReference>(series.category_source->reference);
  // The caller's format takes precedence over the code stored with the numbers.
  const std::string_view code = format ? std::string_view(format->format_code) : std::string_view(n.format_code);
  // An empty code is an error here, although format_number_with_code would take it as General.
  if (code.empty()) return std::unexpected(invalid_value("c:numFmt/@formatCode", ""));
  const SeriesValues values = read_number_cache(n);
  for (const auto& [i, v] : values.points) {
    // Tested here because format_number_or_general would turn the failure into a note and a text;
    // an unsupported code, by contrast, is meant to pass with a note.
    if (!std::isfinite(v)) return std::unexpected(invalid_value("c:numFmt value", base::shortest_decimal(v)));
    out.emplace_back(i, format_number_or_general(code, v, notes));
  }
  return out;
}

}  // namespace kavlo::chart
