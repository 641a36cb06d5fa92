#include "settings.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "config.h"
#include "paths.h"
#include "platform/pending_file.h"
#include "platform/text_file.h"

namespace plumbline {
namespace {

// The file holds four numbers; anything far larger is not a settings file and is not read.
constexpr std::uintmax_t MAX_FILE_BYTES = 64 * 1024;

constexpr std::string_view KEYS[] = {
    "deviation_threshold_degrees",
    "bad_posture_hold_seconds",
    "good_posture_hold_seconds",
    "calibration_seconds",
};

std::string real_text(double value) {
  // JSON has no infinity or NaN. A number beyond every double reads back as infinity; NaN has no
  // number that reads back as itself, and null keeps that key's default when loaded.
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) return value > 0 ? "1e+999" : "-1e+999";

  // Shortest round-trip digits, then laid out by the file's own rule for plain or exponent form.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  auto e_pos = sci.find('e');
  int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string digits = sci.substr(0, e_pos);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the decimal point

  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    std::string e = std::to_string(std::abs(exponent));
    if (e.size() < 2) e.insert(0, "0");
    return out + e;
  }
  if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
  auto int_digits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= int_digits) return out + digits + std::string(int_digits - digits.size(), '0') + ".0";
  return out + digits.substr(0, int_digits) + "." + digits.substr(int_digits);
}

// The JSON reader refuses a whole text for one number beyond a double's range, so such numbers
// are swapped for these strings first and then read as the real they round to, +-infinity.
const std::string HUGE_MARK = std::string("\0+huge", 6);
const std::string NEGATIVE_HUGE_MARK = std::string("\0-huge", 6);

// Whether a JSON number's text lies beyond the largest double (rather than below the smallest).
bool beyond_double(const std::string& token) {
  double value = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec != std::errc::result_out_of_range)
    return false;
  // Out of range one way or the other: the decimal exponent of the leading digit tells which.
  const auto e = token.find_first_of("eE");
  long exponent = 0;
  if (e != std::string::npos) {
    std::string digits = token.substr(e + 1);
    const bool negative = digits[0] == '-';
    if (digits[0] == '-' || digits[0] == '+') digits.erase(0, 1);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    exponent = digits.empty() ? 0 : digits.size() > 9 ? 1'000'000'000L : std::stol(digits);
    if (negative) exponent = -exponent;
  }
  const std::string mantissa = token.substr(token[0] == '-' ? 1 : 0, e == std::string::npos ? e : e - (token[0] == '-'));
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto lead = mantissa.find_first_not_of("0.");
  if (lead == std::string::npos) return false;
  const long lead_exponent = lead < point ? static_cast<long>(point - lead) - 1 : -static_cast<long>(lead - point);
  return lead_exponent + exponent > 0;
}

// Whether the text is one JSON number. By hand: std::regex recurses once per character and
// overflows the stack on a number thousands of digits long.
bool is_json_number(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < text.size() && text[i] == '.' && (++i, !digits())) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

std::string with_huge_numbers_marked(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      const std::size_t n = c == '\\' && i + 1 < text.size() ? 2 : 1;
      out.append(text, i, n);
      if (c == '"') in_string = false;
      i += n;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
      if (end == std::string::npos) end = text.size();
      const std::string token = text.substr(i, end - i);
      if (is_json_number(token) && beyond_double(token))
        out += nlohmann::json(token[0] == '-' ? NEGATIVE_HUGE_MARK : HUGE_MARK).dump();
      else
        out += token;
      i = end;
    } else {
      if (c == '"') in_string = true;
      out += c;
      ++i;
    }
  }
  return out;
}

// A JSON number as a setting: integers stay whole. Anything else is not a number.
bool to_number(const nlohmann::json& value, Number& out) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text != HUGE_MARK && text != NEGATIVE_HUGE_MARK) return false;
    out = Number(text == HUGE_MARK ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
    return true;
  }
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = Number(value.get<double>());
    } else {
      out = Number::whole(value.get<std::int64_t>());
    }
    return true;
  }
  if (value.is_number_float()) {
    out = Number(value.get<double>());
    return true;
  }
  return false;
}

}  // namespace

std::string number_text(const Number& number) {
  if (number.is_whole()) return std::to_string(number.whole_value());  // not through a double: exact
  return real_text(number.value());
}

Settings::Settings()
    : deviation_threshold_degrees(config::DEVIATION_THRESHOLD_DEGREES),
      bad_posture_hold_seconds(config::BAD_POSTURE_HOLD_SECONDS),
      good_posture_hold_seconds(config::GOOD_POSTURE_HOLD_SECONDS),
      calibration_seconds(config::CALIBRATION_SECONDS) {}

std::filesystem::path Settings::_settings_path() { return user_data_dir() / "settings.json"; }

Settings Settings::load() { return load_from(_settings_path()); }

Settings Settings::load_from(const std::filesystem::path& path) {
  Settings settings;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return settings;
  std::ifstream in(path, std::ios::binary);
  if (!in) return settings;
  // Read at most one byte past the bound, so a huge file costs neither time nor memory.
  std::string text(MAX_FILE_BYTES + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) > MAX_FILE_BYTES) return settings;
  text.resize(static_cast<std::size_t>(in.gcount()));

  auto json = nlohmann::json::parse(with_huge_numbers_marked(text), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return settings;
  for (auto key : KEYS) {
    auto member = json.find(std::string(key));
    if (member != json.end()) to_number(*member, *settings.field(key));
  }
  return settings;
}

std::string Settings::text() const {
  const Number* values[] = {&deviation_threshold_degrees, &bad_posture_hold_seconds,
                            &good_posture_hold_seconds, &calibration_seconds};
  std::string out = "{";
  for (std::size_t i = 0; i < std::size(KEYS); ++i) {
    out += NATIVE_LINE_BREAK;
    out += "  \"";
    out += KEYS[i];
    out += "\": ";
    out += number_text(*values[i]);
    if (i + 1 < std::size(KEYS)) out += ",";
  }
  out += NATIVE_LINE_BREAK;
  out += "}";
  return out;
}

void Settings::save() const { save_to(_settings_path()); }

void Settings::save_to(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  const std::string content = text();
  // Written beside the file under a name of its own and moved over it only when complete: the
  // old file survives a failed or killed save, and saves of two processes never mix.
  try {
    PendingFile file(path, "tmp");
    file.write(content.data(), content.size());
    file.commit();
  } catch (const std::system_error& e) {
    // The code goes along: the dashboard shows the system's reason on its own.
    throw std::system_error(e.code(), "Could not write " + path.string());
  }
}

Number* Settings::field(std::string_view key) {
  if (key == KEYS[0]) return &deviation_threshold_degrees;
  if (key == KEYS[1]) return &bad_posture_hold_seconds;
  if (key == KEYS[2]) return &good_posture_hold_seconds;
  if (key == KEYS[3]) return &calibration_seconds;
  return nullptr;
}

}  // namespace plumbline
