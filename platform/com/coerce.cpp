// Value coercion with the automation rules the system's callers expect:
// numbers round half to even, True is -1, a value out of the target's range
// is an overflow (error 6) and a value that cannot be read as the target is
// a type mismatch (error 13). Text is read and written in the pinned locale.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/base/strings.h"
#include "platform/com/dispatch.h"
#include "platform/com/errors.h"
#include "platform/com/oadate.h"
#include "platform/com/variant.h"

namespace plat {

namespace {

// ---- text to number ----

// Reads a number as the platform does: blanks around it, an optional sign,
// digits with optional thousands commas, a fraction and an exponent; "&H"
// and "&O" prefixes give hexadecimal and octal integers.
std::optional<double> parse_number(std::string_view text) {
    // Blanks around the number are dropped first, so " 12 " reads as 12 and blank text is a type
    // mismatch.
    std::string_view s = trim_view(text);
    if (s.empty()) return std::nullopt;
    // The prefix needs at least one digit after it. Each digit is checked against the base, so
    // "&O8" fails and "&HFF" gives 255.
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
        uint64_t v = 0;
        for (char c : s.substr(2)) {
            int d = detail::hex_digit(c);
            if (d < 0 || d >= base) return std::nullopt;
            v = v * base + d;
            // The value may not pass 32 bits: "&H100000000" is refused as text that is not a
            // number.
            if (v > 0xFFFFFFFFull) return std::nullopt;
        }
        return static_cast<double>(v);
    }
    // `clean` is rebuilt in the form strtod reads: commas dropped and a D exponent spelled 'e'.
    // "1,234.5D2" becomes "1234.5e2".
    std::string clean;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') clean += s[i++];
    bool digits = false;
    // A comma counts only after a digit, so a leading comma leaves `digits` false and the text is
    // refused. ".5" still reads, because fraction digits also set `digits`.
    for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == ',' && digits)); ++i) {
        if (s[i] != ',') clean += s[i], digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        clean += s[i++];
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            clean += s[i], digits = true;
    }
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        clean += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
        bool exp_digits = false;
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            clean += s[i], exp_digits = true;
        if (!exp_digits) return std::nullopt;
    }
    // Any character left over refuses the whole text: "12abc" is a mismatch, not 12.
    if (i != s.size()) return std::nullopt;
    errno = 0;
    double v = std::strtod(clean.c_str(), nullptr);
    // A value too big for a double comes back as infinity. The VT_R4, VT_R8, VT_CY and integer
    // targets then all report an overflow, not a mismatch.
    if (std::isinf(v)) return std::numeric_limits<double>::infinity(); // overflows whatever the target
    return v;
}

std::string format_real(double v, int digits) {
    char buf[64];
    // %G keeps `digits` significant digits and drops trailing zeros: 0.5 gives "0.5" and 1e20
    // gives "1E+20".
    std::snprintf(buf, sizeof buf, "%.*G", digits, v);
    std::string s = buf;
    if (s == "-0") s = "0";
    return s;
}

std::string format_currency(int64_t units) {
    const bool neg = units < 0;
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow when it is
    // negated.
    const uint64_t mag = neg ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    std::string s = std::to_string(mag / 10000);
    uint64_t frac = mag % 10000;
    if (frac) {
        // Units are ten-thousandths. 12345 gives "1.2345", 15000 gives "1.5" once the trailing
        // zeros are trimmed, and 50000 gives "5".
        std::string f = strprintf("%04u", static_cast<unsigned>(frac));
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        s += "." + f;
    }
    return neg ? "-" + s : s;
}

// ---- decimals: a 96-bit integer scaled by a power of ten ----

using uint128 = unsigned __int128;

// The decimal fills the whole value, its type word included.
DECIMAL decimal_of(const VARIANT& v) {
    DECIMAL d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

uint128 decimal_mantissa(const DECIMAL& d) {
    // The 96-bit mantissa is Hi32 above the 64 low bits. A 128-bit integer holds it, and holds any
    // product with a power of ten up to the scale.
    return (static_cast<uint128>(d.Hi32) << 64) | d.Lo64;
}

uint128 power_of_ten(int n) {
    uint128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

bool decimal_negative(const DECIMAL& d) {
    return (d.sign & 0x80) != 0;
}

double decimal_real(const DECIMAL& d) {
    // Dividing in long double keeps more precision before the single rounding to double.
    const long double x = static_cast<long double>(decimal_mantissa(d)) /
                          static_cast<long double>(power_of_ten(d.scale));
    return static_cast<double>(decimal_negative(d) ? -x : x);
}

// Every digit the decimal holds, with no zeros after the last significant
// one: 12.50 gives "12.5", -0.0 gives "0".
std::string decimal_text(const DECIMAL& d) {
    uint128 m = decimal_mantissa(d);
    int scale = d.scale;
    // Trailing zeros are removed together with their scale: mantissa 1250 at scale 2 becomes 125
    // at scale 1, so the text is "12.5".
    while (scale > 0 && m % 10 == 0) {
        m /= 10;
        --scale;
    }
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    if (scale > 0) {
        // Zeros are padded so that a digit stays before the point: mantissa 5 at scale 3 pads "5"
        // to "0005", and the point goes in at 1, giving "0.005".
        if (static_cast<int>(digits.size()) <= scale)
            digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
    }
    // A zero with the sign bit set prints as "0", never "-0".
    return decimal_negative(d) && digits != "0" ? "-" + digits : digits;
}

// ---- the value as a real number (or why it is not one) ----

HRESULT text_as_real(BSTR s, bool single_byte, double& out) {
    // VT_ANSI text is already single bytes and is read as it stands. A BSTR is converted from
    // UTF-16 to UTF-8 first.
    std::string text = single_byte ? std::string(bstr_bytes(s)) : bstr_to_utf8(s);
    auto v = parse_number(text);
    if (!v) return DISP_E_TYPEMISMATCH;
    out = *v;
    return S_OK;
}

HRESULT as_real(const VARIANT& v, double& out) {
    switch (v.vt) {
    case VT_EMPTY:
        out = 0;
        return S_OK;
    case VT_I2:
        out = v.iVal;
        return S_OK;
    case VT_I4:
        out = v.lVal;
        return S_OK;
    case VT_R4:
        out = v.fltVal;
        return S_OK;
    case VT_R8:
        out = v.dblVal;
        return S_OK;
    case VT_DATE:
        out = v.date;
        return S_OK;
    case VT_CY:
        // Currency is an integer count of ten-thousandths, so 25000 units is 2.5.
        out = static_cast<double>(v.cyVal.int64) / 10000.0;
        return S_OK;
    case VT_BOOL:
        // True counts as -1, so a Boolean converted to a number gives -1 or 0.
        out = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_UI1:
        out = v.bVal;
        return S_OK;
    case VT_DECIMAL:
        out = decimal_real(decimal_of(v));
        return S_OK;
    case VT_BSTR:
        return text_as_real(v.bstrVal, false, out);
    case VT_ANSI:
        return text_as_real(v.bstrVal, true, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT round_to_int(double x, double lo, double hi, int64_t& out) {
    if (std::isnan(x)) return DISP_E_OVERFLOW;
    // nearbyint follows the current floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(x); // the default rounding: half to even
    // The range is checked after rounding: 32767.4 fits VT_I2, but 32767.5 rounds to 32768 and
    // overflows.
    if (r < lo || r > hi) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(r);
    return S_OK;
}

HRESULT to_integer(const VARIANT& v, double lo, double hi, int64_t& out) {
    if (v.vt == VT_CY) {
        // Divide exactly, then round the remainder half to even.
        int64_t q = v.cyVal.int64 / 10000, r = v.cyVal.int64 % 10000;
        // Truncating division leaves a remainder with the sign of the value, so both signs are
        // handled. 25000 (2.5) stays 2, 35000 becomes 4, and -35000 (q -3, odd) becomes -4.
        // Integers work without the loss of precision that a double has on large amounts.
        if (r > 5000 || (r == 5000 && (q & 1)))
            ++q;
        else if (r < -5000 || (r == -5000 && (q & 1)))
            --q;
        if (q < lo || q > hi) return DISP_E_OVERFLOW;
        out = q;
        return S_OK;
    }
    if (v.vt == VT_DECIMAL) {
        // Exactly, half to even as every other number.
        const DECIMAL d = decimal_of(v);
        const uint128 unit = power_of_ten(d.scale);
        uint128 q = decimal_mantissa(d) / unit;
        const uint128 r = decimal_mantissa(d) % unit;
        // A remainder that is exactly half a unit rounds to the even quotient: mantissa 25 at
        // scale 1 gives q 2 and r 5, and 2r equals 10, so the result stays 2.
        if (2 * r > unit || (2 * r == unit && (q & 1))) ++q;
        // The magnitude is checked before it is negated, so the cast to int64_t cannot wrap.
        if (q > static_cast<uint128>(INT64_MAX)) return DISP_E_OVERFLOW;
        const int64_t n = decimal_negative(d) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
        if (n < lo || n > hi) return DISP_E_OVERFLOW;
        out = n;
        return S_OK;
    }
    double x;
    HRESULT hr = as_real(v, x);
    if (FAILED(hr)) return hr;
    return round_to_int(x, lo, hi, out);
}

HRESULT to_text(const VARIANT& v, std::string& out) {
    switch (v.vt) {
    case VT_EMPTY:
        out.clear();
        return S_OK;
    case VT_I2:
        out = std::to_string(v.iVal);
        return S_OK;
    case VT_I4:
        out = std::to_string(v.lVal);
        return S_OK;
    case VT_UI1:
        out = std::to_string(v.bVal);
        return S_OK;
    case VT_R4:
        // Seven significant digits for a single and fifteen for a double.
        out = format_real(v.fltVal, 7);
        return S_OK;
    case VT_R8:
        out = format_real(v.dblVal, 15);
        return S_OK;
    case VT_CY:
        out = format_currency(v.cyVal.int64);
        return S_OK;
    case VT_DECIMAL:
        out = decimal_text(decimal_of(v));
        return S_OK;
    case VT_BOOL:
        out = v.boolVal ? "True" : "False";
        return S_OK;
    case VT_DATE: {
        auto text = format_oa_date(v.date);
        // A date that format_oa_date cannot write is reported as an overflow.
        if (!text) return DISP_E_OVERFLOW;
        out = *text;
        return S_OK;
    }
    case VT_BSTR:
        out = bstr_to_utf8(v.bstrVal);
        return S_OK;
    case VT_ANSI:
        out = std::string(bstr_bytes(v.bstrVal));
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT to_bool(const VARIANT& v, VARIANT_BOOL& out) {
    if (v.vt == VT_BSTR || v.vt == VT_ANSI) {
        std::string text = v.vt == VT_ANSI ? std::string(bstr_bytes(v.bstrVal)) : bstr_to_utf8(v.bstrVal);
        std::string_view t = trim_view(text);
        // Only these words are read as Booleans, without regard to case and after trimming. Any
        // other text falls through to the number rules, so "0" is False, "-1" is True and "yes" is
        // a mismatch.
        if (iequals(t, "True") || iequals(t, "#TRUE#")) {
            out = VARIANT_TRUE;
            return S_OK;
        }
        if (iequals(t, "False") || iequals(t, "#FALSE#")) {
            out = VARIANT_FALSE;
            return S_OK;
        }
    }
    // Currency is tested on its units, so even one ten-thousandth is True.
    if (v.vt == VT_CY) {
        out = v.cyVal.int64 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    double x;
    HRESULT hr = as_real(v, x);
    if (FAILED(hr)) return hr;
    out = x != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// A number is a date when it names a day from 0100-01-01 to 9999-12-31.
HRESULT in_date_range(double x, DATE& out) {
    CalendarTime unused;
    if (!calendar_from_ole_date(x, unused)) return DISP_E_OVERFLOW;
    out = x;
    return S_OK;
}

HRESULT to_date(const VARIANT& v, DATE& out) {
    if (v.vt == VT_BSTR || v.vt == VT_ANSI) {
        std::string text = v.vt == VT_ANSI ? std::string(bstr_bytes(v.bstrVal)) : bstr_to_utf8(v.bstrVal);
        // Text is tried as a date first. Only text parse_oa_date refuses is read as a number,
        // which must still fall in the date range.
        if (auto d = parse_oa_date(text)) {
            out = *d;
            return S_OK;
        }
        auto n = parse_number(text);
        if (!n) return DISP_E_TYPEMISMATCH;
        return in_date_range(*n, out);
    }
    double x;
    HRESULT hr = as_real(v, x);
    if (FAILED(hr)) return hr;
    return in_date_range(x, out);
}

// The default value of an object: its DISPID_VALUE property.
HRESULT object_value(IDispatch* disp, VARIANT& out) {
    if (!disp) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(&out);
    // A property get with no arguments and no exception details. Any failure is reported as a type
    // mismatch, and `out` is cleared.
    HRESULT hr =
        disp->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(&out);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT convert(VARIANT& dst, const VARIANT& src, uint16_t flags, VARTYPE to) {
    // `dst` is emptied first, so every early return leaves it holding nothing.
    VariantInit(&dst);
    // The same type, or VT_VARIANT, is copied as it is, and this is checked before the Null test,
    // so Null to Null or to VT_VARIANT succeeds.
    if (to == VT_VARIANT || to == src.vt) return VariantCopy(&dst, &src);
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if ((src.vt & VT_ARRAY) || (to & (VT_ARRAY | VT_BYREF))) return DISP_E_TYPEMISMATCH;

    // An object is first replaced by its default value, then converted. VARIANT_NOVALUEPROP
    // refuses that step.
    if (src.vt == VT_DISPATCH && to != VT_UNKNOWN) {
        if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
        Variant value;
        HRESULT hr = object_value(src.pdispVal, value);
        if (FAILED(hr)) return hr;
        if (value.vt == VT_DISPATCH)
            return DISP_E_TYPEMISMATCH; // no second hop: an object whose value is an object
        return convert(dst, value, flags, to);
    }

    HRESULT hr = S_OK;
    int64_t i = 0;
    switch (to) {
    case VT_EMPTY:
        return src.vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
    case VT_NULL:
        return DISP_E_TYPEMISMATCH;
    case VT_I2:
        if (SUCCEEDED(hr = to_integer(src, INT16_MIN, INT16_MAX, i))) dst.iVal = static_cast<int16_t>(i);
        break;
    case VT_I4:
        if (SUCCEEDED(hr = to_integer(src, INT32_MIN, INT32_MAX, i))) dst.lVal = static_cast<int32_t>(i);
        break;
    case VT_UI1:
        if (SUCCEEDED(hr = to_integer(src, 0, 255, i))) dst.bVal = static_cast<uint8_t>(i);
        break;
    case VT_R4: {
        double x;
        if (SUCCEEDED(hr = as_real(src, x))) {
            // NaN and values beyond FLT_MAX overflow. Tiny values are narrowed without an error.
            if (std::isnan(x) || std::fabs(x) > FLT_MAX)
                hr = DISP_E_OVERFLOW;
            else
                dst.fltVal = static_cast<float>(x);
        }
        break;
    }
    case VT_R8: {
        double x;
        if (SUCCEEDED(hr = as_real(src, x))) {
            // Only infinity, which parse_number returns for text too large for a double, is
            // refused here.
            if (std::isinf(x))
                hr = DISP_E_OVERFLOW;
            else
                dst.dblVal = x;
        }
        break;
    }
    case VT_CY: {
        double x;
        // The upper bound is the largest double below 2^63, so the cast to int64_t in round_to_int
        // cannot overflow. -2^63 is exact as a double.
        if (SUCCEEDED(hr = as_real(src, x))) {
            // 922337203685477.5807 is the largest currency value.
            if (SUCCEEDED(hr = round_to_int(x * 10000.0, -9.2233720368547758e18, 9.2233720368547748e18, i)))
                dst.cyVal.int64 = i;
        }
        break;
    }
    case VT_DATE:
        hr = to_date(src, dst.date);
        break;
    case VT_BOOL:
        hr = to_bool(src, dst.boolVal);
        break;
    case VT_BSTR:
    case VT_ANSI: {
        std::string text;
        if (SUCCEEDED(hr = to_text(src, text))) {
            // A BSTR is built from the UTF-8 text, while VT_ANSI keeps the bytes as they are. A
            // failed allocation is E_OUTOFMEMORY.
            dst.bstrVal = to == VT_BSTR
                              ? bstr_from_utf8(text)
                              : SysAllocStringByteLen(text.data(), static_cast<uint32_t>(text.size()));
            if (!dst.bstrVal) hr = E_OUTOFMEMORY;
        }
        break;
    }
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        // Only an object source can become an interface. QueryInterface asks for the target's
        // interface and hands back a reference that `dst` now holds.
        IUnknown* unk = src.vt == VT_UNKNOWN    ? src.punkVal
                        : src.vt == VT_DISPATCH ? static_cast<IUnknown*>(src.pdispVal)
                                                : nullptr;
        if (!unk) return DISP_E_TYPEMISMATCH;
        void* p = nullptr;
        if (FAILED(unk->QueryInterface(to == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
            return DISP_E_TYPEMISMATCH;
        dst.byref = p;
        break;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
    // `dst` is emptied again on failure, so no half-set payload reaches the caller. `vt` is set
    // only once the value is complete.
    if (FAILED(hr)) {
        VariantInit(&dst);
        return hr;
    }
    dst.vt = to;
    return S_OK;
}

} // namespace

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt) {
    if (!dst || !src) return E_INVALIDARG;
    const VARIANT* from = &deref(*src);
    Variant target; // the value a by-reference source points at
    // A by-reference source is copied through VariantCopyInd, so convert always sees the value it
    // points at.
    if (from->vt & VT_BYREF) {
        HRESULT hr = VariantCopyInd(&target, from);
        if (FAILED(hr)) return hr;
        from = &target;
    }
    // The result is built in a local value first. This lets `dst` be the same variant as `src`,
    // which is read in full before `dst` is cleared, and a failed conversion leaves `dst`
    // untouched.
    VARIANT out;
    HRESULT hr = convert(out, *from, flags, vt);
    if (FAILED(hr)) return hr;
    // dst (which may be src) is overwritten whole.
    if (variant_owns_payload(*dst)) VariantClear(dst);
    *dst = out;
    return S_OK;
}

} // namespace plat
