#pragma once
// The four values the user tunes in the dashboard, and their file settings.json.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace plumbline {

// A setting's number. It remembers whether it is whole or real because the file writes the
// two kinds differently (20 against 20.0); arithmetic and comparisons treat both alike.
class Number {
 public:
  Number(double real) : value_(real) {}  // NOLINT: reals convert implicitly
  static Number whole(std::int64_t value) { return Number(Whole{value}); }

  bool is_whole() const { return std::holds_alternative<std::int64_t>(value_); }
  double value() const { return is_whole() ? static_cast<double>(whole_value()) : std::get<double>(value_); }
  // The stored whole number itself; only for a whole number.
  std::int64_t whole_value() const { return std::get<std::int64_t>(value_); }
  operator double() const { return value(); }  // NOLINT: used as a plain number

  // Same kind and same value.
  friend bool same(const Number& a, const Number& b) { return a.value_ == b.value_; }

 private:
  struct Whole { std::int64_t value; };
  explicit Number(Whole w) : value_(w.value) {}
  std::variant<std::int64_t, double> value_;
};

// The number as the settings file writes it: a whole number as plain digits; a real as the
// shortest text that reads back as the same value, always with a fractional part in plain
// form (15.0, 0.30000000000000004), in exponent form below 1e-4 and from 1e16 (1e-05, 1e+16).
// Infinity is written 1e+999, which reads back as infinity, and NaN as null.
std::string number_text(const Number& number);

struct Settings {
  Number deviation_threshold_degrees;
  Number bad_posture_hold_seconds;
  Number good_posture_hold_seconds;
  Number calibration_seconds;

  Settings();  // the defaults from config

  // Reads the user's file. A missing, unreadable or unusable file gives the defaults without
  // a message and is left as it is; so does a file over 64 KiB. A known key whose value is not a
  // number keeps its default.
  static Settings load();
  static Settings load_from(const std::filesystem::path& path);

  // Writes the whole record, creating the data folder first. The text goes to a file of its
  // own beside the target that replaces it once on the disk, so the old file survives a failed
  // or killed save and concurrent saves cannot mix. Throws std::system_error with the
  // system's reason (std::filesystem::filesystem_error for the folder) on failure.
  void save() const;
  void save_to(const std::filesystem::path& path) const;

  // The exact text that save writes: four members in field order, two-space indent, the
  // platform's line break, no line break after the closing brace.
  std::string text() const;

  // The field with this key, or nullptr for an unknown key.
  Number* field(std::string_view key);

  static std::filesystem::path _settings_path();
};

}  // namespace plumbline
