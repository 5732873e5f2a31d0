// WekStringUtils.h
//
// Text forms of numbers, truth values, durations, byte counts, bit rates and addresses, and a few
// string utilities (quoting, replacement, XML escaping, shortening, IPv6 brackets). Their output
// ends up in log lines, configuration values and the XML configuration file, so every format is
// exact. None of the functions keeps state; all may be called from any thread at the same time.
//
// Units are binary multiples: "k"/" KB" = 1024, "M"/" MB" = 1048576, "G"/" GB" = 1073741824.

#ifndef WEK_WEKSTRINGUTILS_H
#define WEK_WEKSTRINGUTILS_H

#include <cstdint>
#include <string>

namespace wek {

// Bit rate in bits per second as text: up to 1023 (negative rates included) the plain decimal;
// otherwise exactly one decimal and the unit "k" (below 1048576 or with kiloOnly), "M" or "G"
// (from 1073741824): 1024 -> "1.0k", 2047 -> "1.9k" (the tenth never carries). Does not fail.
std::string bitrateToString(std::int64_t rate, bool kiloOnly = false);

// Reads a bit rate. The first of "k", "m", "M", "g", "G" found anywhere in the text is the unit;
// the text before it is read like atof (in the C locale): "1.5k" -> 1536, "4M" -> 4194304,
// "1.5G" -> 1610612736 (a giga value is always a multiple of 1024). Without a unit letter the
// text is read as a decimal integer: "1000" -> 1000, "-5" -> -5, "4K" -> 4.
// Throws std::invalid_argument for text without unit and without a leading number (or a null
// pointer), std::out_of_range for a result outside the signed 64-bit range.
std::int64_t stringToBitrate(const char* text);

// The leading decimal floating-point number of `text`, as atof reads it but always with "." as the
// decimal point whatever the process locale ("2.25x" -> 2.25, "abc" -> 0). Does not fail.
double readLeadingNumber(const std::string& text);

// Seconds to milliseconds: whole seconds * 1000 plus the fraction's milliseconds truncated toward
// zero (1.5 -> 1500, 0.0015 -> 1, -1.5 -> -1500).
// Throws std::out_of_range when the result does not fit 32 bits (or for NaN).
std::int32_t secondsToMilliseconds(double seconds);

// The value in fixed-point notation with `decimals` digits after the point, rounded as the
// standard stream rounds (3.14159, 2 -> "3.14"; 3.14159, 0 -> "3"). Does not fail.
std::string DBLTOSTDPrec(double value, int decimals);

// Milliseconds as duration text: up to 999 (negatives included) "<ms>ms", otherwise seconds with
// three decimals: 1005 -> "1.005s". Does not fail.
std::string TICKTOSTD(std::int64_t ms);

// Seconds as "45s", "5m 3s" or "1h 0m 5s" (no padding; negatives as "<n>s"). Does not fail.
std::string secsToString(std::int32_t seconds);

// Byte count as "0.5 KB" (up to 1048576), "1.0 MB" (up to 1073741824) or "1.0 GB". Does not fail.
std::string BYTETOSTD(std::uint64_t bytes);

// "true" or "false".
std::string BOOLTOSTD(bool value);

// Exact match (case included) with "true", "True", "TRUE", "1", "ON", "On", "on" (out = true) or
// "false", "False", "FALSE", "0", "OFF", "Off", "off" (out = false): result true. Any other
// text: result false, out unchanged.
bool STDTOBOOL(const std::string& text, bool& out);

// "1", or "true"/"on" in any letter case: true; "0", or "false"/"off" in any case: false; the empty
// text: the default, silently. Any other text: the default after the warning
// "Can't parse boolean value '<text>'.  Using default value: '<default>'". Does not throw.
bool strToBool(const std::string& text, bool defaultValue);

// "0x" and the pointer value in lower-case hexadecimal ("0x0" for null).
std::string ADDRTOSTD(const void* pointer);

// "0x" and the value in lower-case hexadecimal without leading zeros: 255 -> "0xff".
std::string HEXTOSTD(std::uint32_t value);

// "0x" and the value in lower-case hexadecimal, padded with "0" to at least `width` digits:
// 255, 4 -> "0x00ff". A width of zero or less adds no padding.
std::string ullToString(std::uint64_t value, int width);

// Positions of the set bits, ascending, joined by ",": 9 -> "0,3"; 0 -> "".
std::string ullToBitPosString(std::uint64_t value);

// The text when it is at most `max` long (a negative max never shortens). Otherwise, for max up
// to 39: its first max-1 characters, "[...], ", the length and " bytes"; for max from 40: its
// first max/2-1 characters, "\n[...]\n,", its last max/2 characters, " , ", the length and
// " bytes". Does not fail.
std::string truncatedString(const std::string& text, int max);

// Replaces the first occurrence of `from` at or after `start` by `to` (an empty `from` inserts
// `to` at `start`); returns the changed text. Throws std::out_of_range for a start beyond the
// text's length, leaving the text unchanged.
std::string& replaceInPlaceSingle(std::string& text, const std::string& from, const std::string& to,
                                  std::string::size_type start = 0);

// The text with every occurrence of `from` replaced by `to`, left to right, never rescanning an
// inserted `to`; an empty `from` changes nothing.
std::string updateParameter(const std::string& text, const std::string& from, const std::string& to);

// The text in double quotes unless it already begins and ends with one ("\"" counts as quoted).
std::string doubleQuoteString(const std::string& text);

// Escapes "&", ">" and "<" in place (in that order); returns the text. Quotes pass unchanged.
std::string& xmlEncode(std::string& text);

// Undoes xmlEncode in place ("&gt;", "&lt;", then "&amp;"); no other entity. Returns the text.
std::string& xmlDecode(std::string& text);

// A host text usable in a URL: an IPv6 address (optionally with a "%zone") is put in brackets;
// everything else (host names, IPv4 addresses, "host:port", the empty text, text that already
// starts with "[") is returned unchanged.
std::string normalizeIPv6Address(const std::string& host);

}  // namespace wek

#endif  // WEK_WEKSTRINGUTILS_H
