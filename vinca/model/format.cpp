// Cell formats and the pinned locale's date, time and currency texts.
#include "vinca/model/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/base/strings.h"

namespace vinca {

using namespace plat;

// ---- named formats -------------------------------------------------------

namespace {

// Table order matters. generic_format takes entry 0 as the generic format. The entry with an empty
// name is what Find returns for an empty name, so a section with prefix text but no name becomes a
// literal with an empty pattern.
constexpr NamedFormat kNamedFormats[] = {
    {"GENERIC", "%s", FMT_GENERIC},
    {"", "", FMT_LITERAL},
    {"CURRENCY", "%s", FMT_CURRENCY},
    {"FIXED", "%01d", FMT_FIXED},
    {"STANDARD", "%d", FMT_STANDARD},
    {"PERCENT", "%G%%", FMT_PERCENT},
    {"SCIENTIFIC", "%G", FMT_SCIENTIFIC},
    {"YES/NO", "%s", FMT_YES_NO},
    {"TRUE/FALSE", "%s", FMT_TRUE_FALSE},
    {"ON/OFF", "%s", FMT_ON_OFF},
    {"GENERAL DATE", "%#c", FMT_GENERAL_DATE},
    {"LONG DATE", "%#x", FMT_LONG_DATE},
    {"MEDIUM DATE", "%d-%B-%y", FMT_MEDIUM_DATE},
    {"SHORT DATE", "%m/%d/%y", FMT_SHORT_DATE},
    {"LONG TIME", "%X", FMT_LONG_TIME},
    {"MEDIUM TIME", "%I:%M %p", FMT_MEDIUM_TIME},
    {"SHORT TIME", "%I:%M", FMT_SHORT_TIME},
    {"STRING", "%s", FMT_STRING},
};

// Indexed through CNamedFormats::FixedText. format_section uses indices 1 to 6 as the Yes/No,
// True/False and On/Off pairs, true text first. Entry 0 is the single space also returned for
// values that cannot be shown.
constexpr std::string_view kFixedTexts[] = {" ",  "Yes", "No", "True", "False",
                                            "On", "Off", "%d", "%G",   "%#c"};

const NamedFormat& generic_format() {
    return kNamedFormats[0];
}

// "%G" without the process locale: the decimal point is always '.'.
std::string real_text(double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    char buf[64];
    // Six significant digits in the shortest form, like printf %g: 0.5 gives "0.5" and 1234567.0
    // gives "1.23457e+06", which the loop below upper-cases to "1.23457E+06".
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// VT_NULL counts as empty too, so ChooseSection sends both to the empty-value section.
bool is_empty(const VARIANT& v) {
    return v.vt == VT_EMPTY || v.vt == VT_NULL;
}

// Only these three types can select the zero section in ChooseSection; a real 0.0 or a zero
// currency does not.
bool is_integer_type(VARTYPE t) {
    return t == VT_I2 || t == VT_I4 || t == VT_UI1;
}

// Object values count as nonzero when they hold an interface pointer. Every other type is judged
// by whether ValueToReal gives something other than 0.0.
bool is_nonzero(const VARIANT& v) {
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return v.punkVal != nullptr;
    return ValueToReal(v) != 0.0;
}

// When this returns false, format_section ignores the section's code and uses default_text, so
// SCIENTIFIC on an integer prints the plain integer. Generic and literal sections fit every type,
// and unlisted types fit nothing else.
bool suits(VARTYPE t, FormatCode code) {
    if (code == FMT_GENERIC || code == FMT_LITERAL) return true;
    switch (t) {
    case VT_I2:
    case VT_I4:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_UI1:
        return code == FMT_CURRENCY || code == FMT_FIXED || code == FMT_STANDARD || code == FMT_PERCENT ||
               code == FMT_YES_NO || code == FMT_TRUE_FALSE || code == FMT_ON_OFF;
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
        return code == FMT_CURRENCY || code == FMT_PERCENT || code == FMT_SCIENTIFIC;
    case VT_CY:
        return code == FMT_CURRENCY;
    case VT_DATE:
        // Accepts every code whose enum value lies from FMT_GENERAL_DATE through FMT_SHORT_TIME.
        return code >= FMT_GENERAL_DATE && code <= FMT_SHORT_TIME;
    case VT_BSTR:
    case VT_ANSI_TEXT:
        return code == FMT_STRING;
    case VT_BOOL:
        return code == FMT_YES_NO || code == FMT_TRUE_FALSE || code == FMT_ON_OFF;
    default:
        return false;
    }
}

// The value in currency units; false when it does not fit.
bool to_currency_units(const VARIANT& v, int64_t& units) {
    // Currency values already hold the scaled integer and are taken as they are.
    if (v.vt == VT_CY) {
        units = v.cyVal.int64;
        return true;
    }
    // Other values are scaled by 10000 to currency units, so 1.5 becomes 15000. The test is
    // written negated so that NaN also fails, and the bound keeps llround inside the int64 range.
    double x = ValueToReal(v) * 10000.0;
    if (!(std::fabs(x) < 9.2e18)) return false;
    units = std::llround(x);
    return true;
}

std::string currency_text(const VARIANT& v) {
    int64_t units = 0;
    // A value that does not fit prints as the single-space placeholder.
    return to_currency_units(v, units) ? FormatCurrency(units) : std::string(" ");
}

std::string general_date_text(const VARIANT& v) {
    DateParts p;
    // A DATE that DateToParts rejects gives the placeholder. Otherwise the long date is followed
    // by a 24-hour time without seconds or marker, such as 14:05.
    if (!DateToParts(v.date, p)) return " ";
    return FormatDate(p, DATE_LONG) + " " + FormatTime(p, TIME_NOSECONDS | TIME_FORCE24);
}

// Text for a value whose section has no usable format. Integers print in decimal, reals through
// real_text, currency in dollars and dates as a general date. Text is unchanged, booleans read
// True or False, and any other type, empty and null included, gives the single space.
std::string default_text(const VARIANT& v) {
    switch (v.vt) {
    case VT_I2:
    case VT_I4:
    case VT_UI1:
        return std::to_string(ValueToInt(v));
    case VT_R4:
    case VT_R8:
        return real_text(ValueToReal(v));
    case VT_CY:
        return currency_text(v);
    case VT_DECIMAL:
        // Every digit it holds, as the platform writes a decimal.
        return Variant(v).to_utf8();
    case VT_DATE:
        return general_date_text(v);
    case VT_BSTR:
    case VT_ANSI_TEXT:
        return ValueToText(v);
    case VT_BOOL:
        return v.boolVal ? "True" : "False";
    default:
        return " ";
    }
}

// DateToParts is checked before the switch, so every branch can use p. For a time of 13:05:09,
// LONG_TIME gives "1:05:09 PM", MEDIUM_TIME gives "1:05 PM", and the default branch, reached by
// SHORT_TIME, gives "13:05".
std::string date_text(const VARIANT& v, FormatCode code) {
    DateParts p;
    if (!DateToParts(v.date, p)) return " ";
    switch (code) {
    case FMT_GENERAL_DATE:
        return general_date_text(v);
    case FMT_LONG_DATE:
        return FormatDate(p, DATE_LONG);
    case FMT_MEDIUM_DATE:
        // Quoted spaces pass through FormatDatePicture unchanged, so day 5 of month 3 prints as
        // "05 March" followed by the year's last two digits.
        return FormatDatePicture(p, "dd' 'MMMM' 'yy");
    case FMT_SHORT_DATE:
        return FormatDate(p, DATE_SHORT);
    case FMT_LONG_TIME:
        return FormatTime(p, 0);
    case FMT_MEDIUM_TIME:
        return FormatTime(p, TIME_NOSECONDS);
    default:
        return FormatTime(p, TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24);
    }
}

// Renders only the body of a section; Format adds the prefix and suffix around it. A code that
// does not suit the value type is dropped in favour of default_text.
std::string format_section(const VARIANT& v, const FormatSection& s) {
    if (!suits(v.vt, s.code)) return default_text(v);
    switch (s.code) {
    case FMT_GENERIC:
        return default_text(v);
    case FMT_CURRENCY:
        return currency_text(v);
    // Only the patterns of the constant table reach printf.
    case FMT_FIXED:
    case FMT_STANDARD:
        return strprintf(s.code == FMT_FIXED ? "%01d" : "%d", ValueToInt(v));
    case FMT_PERCENT:
        // Percent multiplies by 100 before formatting, so 0.125 prints as "12.5%".
        return real_text(ValueToReal(v) * 100.0) + "%";
    case FMT_SCIENTIFIC:
        return real_text(ValueToReal(v));
    case FMT_YES_NO:
        // Any nonzero value gives index 1, "Yes"; zero gives index 2, "No".
        return std::string(CNamedFormats::FixedText(is_nonzero(v) ? 1 : 2));
    case FMT_TRUE_FALSE:
        return std::string(CNamedFormats::FixedText(is_nonzero(v) ? 3 : 4));
    case FMT_ON_OFF:
        return std::string(CNamedFormats::FixedText(is_nonzero(v) ? 5 : 6));
    case FMT_STRING:
        return ValueToText(v);
    case FMT_LITERAL:
        // For a literal, name holds the section's own text. That is the table's empty pattern when
        // the section had no name, or else the upper-cased unknown name, which is printed in place
        // of the value.
        return s.name;
    default:
        // Every code not handled above is a date or time code.
        return date_text(v, s.code);
    }
}

FormatSection parse_section(std::string_view text) {
    std::string parts[3];
    int part = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            parts[part] += '*';
            ++i;
        } else if (c == '*' && part < 2) {
            ++part;
        } else {
            parts[part] += c;
        }
    }
    FormatSection s;
    s.prefix = std::move(parts[0]);
    s.suffix = std::move(parts[2]);
    std::string name = to_upper(parts[1]);
    const NamedFormat* nf =
        (s.prefix.empty() && name.empty()) ? &generic_format() : CNamedFormats::Find(name);
    if (nf) {
        // Named sections keep the table pattern in name; format_section reads name only for
        // literals.
        s.name = std::string(nf->pattern);
        s.code = nf->code;
    } else {
        s.name = std::move(name);
        s.code = FMT_LITERAL;
    }
    return s;
}

} // namespace

// Exact match on an already upper-cased name, so callers must upper-case first, as parse_section
// does.
const NamedFormat* CNamedFormats::Find(std::string_view upper_name) {
    for (const NamedFormat& nf : kNamedFormats)
        if (nf.name == upper_name) return &nf;
    return nullptr;
}

std::string_view CNamedFormats::FixedText(int index) {
    // An index outside the table gives an empty view rather than reading past the end.
    if (index < 0 || index >= static_cast<int>(std::size(kFixedTexts))) return {};
    return kFixedTexts[index];
}

// ---- compiled formats ----------------------------------------------------

CFormatInstr::CFormatInstr(std::string_view format_text) {
    // Splits the text at ';' into at most four sections; text after a fourth ';' is ignored.
    // substr clamps when end is npos, so the last section runs to the end of the text.
    size_t start = 0;
    while (m_count < 4) {
        size_t end = format_text.find(';', start);
        m_sections[static_cast<size_t>(m_count++)] = parse_section(format_text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A three-section format gets an empty fourth section, which parses as generic, so
    // ChooseSection can use index 3 for empty values. After construction m_count is 1, 2 or 4.
    if (m_count == 3) m_sections[static_cast<size_t>(m_count++)] = parse_section({});
}

// Picks a section by the number of sections. With one, it is section 0. With two, section 1 is for
// empty or null, else 0. With four: 3 for empty, 1 for negative numbers, 2 for an integer zero and
// 0 otherwise, so a negative currency or a zero real goes to section 0.
int CFormatInstr::ChooseSection(const VARIANT& value) const {
    const VARIANT& v = deref(value);
    if (m_count == 2) return is_empty(v) ? 1 : 0;
    if (m_count == 4) {
        if (is_empty(v)) return 3;
        switch (v.vt) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_DECIMAL:
            if (ValueToReal(v) < 0) return 1;
            break;
        default:
            break;
        }
        if (is_integer_type(v.vt) && ValueToInt(v) == 0) return 2;
    }
    return 0;
}

std::string CFormatInstr::Format(const VARIANT& value) const {
    // One level of by-reference variant is followed when its pointer is set, so the section is
    // chosen and formatted from the value it points at.
    const VARIANT& v = value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal ? *value.pvarVal : value;
    const FormatSection& s = Section(ChooseSection(v));
    // For example, the format "Total: *standard* items" with the value 12 gives "Total: 12 items".
    return s.prefix + format_section(v, s) + s.suffix;
}

std::string FormatValue(const VARIANT& v, std::string_view format_text) {
    // The format text is parsed again on each call; a CFormatInstr can be kept to format many
    // values with one parse.
    return CFormatInstr(format_text).Format(v);
}

// ---- pinned locale -------------------------------------------------------

namespace {

constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
// Indexed by DateParts::day_of_week, with Sunday as 0.
constexpr std::string_view kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Counts the year from March so the leap day falls at its end. Check for 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    // The inverse of days_from_civil. The era is floored for negative days, then the year of era,
    // the day of year from March and the month are recovered. Shifted months 11 and 12 are January
    // and February of the next civil year, hence the m <= 2 adjustment to y.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// OLE day 0 counted in days from 1970, so DATE day n is civil day n + kOleEpoch.
constexpr int64_t kOleEpoch = days_from_civil(1899, 12, 30);

std::string two_digits(int n) {
    return strprintf("%02d", n);
}

} // namespace

bool DateToParts(DATE d, DateParts& out) {
    // NaN and values outside the accepted range fail before any conversion.
    if (std::isnan(d) || d < -657434.0 || d >= 2958466.0) return false;
    double whole = std::trunc(d);
    int64_t days = static_cast<int64_t>(whole);
    // The fraction's magnitude is the time of day even for negative dates, so -1.25 is day -1 at
    // 06:00.
    int64_t secs = std::llround(std::fabs(d - whole) * 86400.0);
    // Rounding can reach a full day: a fraction just under 1 gives 86400 seconds, which carries
    // into the next day at 00:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        ++days;
    }
    civil_from_days(days + kOleEpoch, out.year, out.month, out.day);
    // Years past 9999 fail as well.
    if (out.year > 9999) return false;
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>(secs / 60 % 60);
    out.second = static_cast<int>(secs % 60);
    // Day 0 is a Saturday, index 6. C++ % keeps the sign of negative days, so adding 7 keeps the
    // result within 0 to 6. Day 1 gives (1+7+6)%7 = 0, Sunday; day -1 gives (-1+7+6)%7 = 5,
    // Friday.
    out.day_of_week = static_cast<int>(((days % 7) + 7 + 6) % 7); // 1899-12-30 was a Saturday
    return true;
}

// Reads the picture as runs of one repeated character, and the run length chooses the form.
// Characters other than d, M and y are copied as they are. Quoted text is copied without its
// quotes, and an unclosed quote runs to the end.
std::string FormatDatePicture(const DateParts& p, std::string_view picture) {
    std::string out;
    for (size_t i = 0; i < picture.size();) {
        char c = picture[i];
        if (c == '\'') {
            size_t end = picture.find('\'', i + 1);
            if (end == std::string_view::npos) end = picture.size();
            out.append(picture.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c)
            ++n;
        // d is the day number and dd the same with two digits. ddd is the first three letters of
        // the weekday; four or more give the full weekday.
        if (c == 'd') {
            if (n == 1)
                out += std::to_string(p.day);
            else if (n == 2)
                out += two_digits(p.day);
            else if (n == 3)
                out += kDayNames[p.day_of_week].substr(0, 3);
            else
                out += kDayNames[p.day_of_week];
        } else if (c == 'M') {
            // M is the month number and MM the same with two digits. MMM is the first three
            // letters of the month name; four or more give the full name.
            if (n == 1)
                out += std::to_string(p.month);
            else if (n == 2)
                out += two_digits(p.month);
            else if (n == 3)
                out += kMonthNames[p.month - 1].substr(0, 3);
            else
                out += kMonthNames[p.month - 1];
        } else if (c == 'y') {
            // y gives year % 100 unpadded and yy pads it to two digits, so a year ending in 07
            // gives 7 and 07. Three or more give the full year.
            if (n == 1)
                out += std::to_string(p.year % 100);
            else if (n == 2)
                out += two_digits(p.year % 100);
            else
                out += std::to_string(p.year);
        } else {
            out.append(n, c);
        }
        i += n;
    }
    return out;
}

std::string FormatDate(const DateParts& p, DateStyle style) {
    // Long style spells out weekday and month and pads the day. Short style is month/day/full year
    // without padding.
    return FormatDatePicture(p, style == DATE_LONG ? "dddd, MMMM dd, yyyy" : "M/d/yyyy");
}

std::string FormatTime(const DateParts& p, uint32_t flags) {
    int hour = p.hour;
    // Without TIME_FORCE24, hours map to 1 to 12, so 0 becomes 12 and 13 becomes 1. The marker
    // below tests p.hour, so hour 0 reads AM and hour 12 reads PM.
    if (!(flags & TIME_FORCE24)) {
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    // Appended piece by piece: the optimiser warns wrongly about a literal
    // joined to a temporary text.
    std::string out = std::to_string(hour);
    out += ':';
    out += two_digits(p.minute);
    if (!(flags & TIME_NOSECONDS)) {
        out += ':';
        out += two_digits(p.second);
    }
    // A 24-hour time carries no AM/PM marker.
    if (!(flags & (TIME_NOTIMEMARKER | TIME_FORCE24))) out += p.hour < 12 ? " AM" : " PM";
    return out;
}

// Units are ten-thousandths. The magnitude is taken as unsigned so that the most negative value
// negates without overflow.
std::string FormatCurrency(int64_t units) {
    bool negative = units < 0;
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    // For example, 12345678 units give 123457 cents, printed as "$1,234.57".
    uint64_t cents = (mag + 50) / 100; // two places, half away from zero
    std::string digits = std::to_string(cents / 100);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it, so "1234"
        // becomes "1,234".
        if (i && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    std::string text = "$" + grouped + "." + two_digits(static_cast<int>(cents % 100));
    // Negatives are shown in parentheses, except amounts that round to zero cents, which print as
    // "$0.00".
    return negative && cents ? "(" + text + ")" : text;
}

} // namespace vinca
