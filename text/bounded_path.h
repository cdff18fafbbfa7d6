#pragma once
#include <cstddef>

#include "text/bounded_text.h"

// A path in a buffer of path_capacity units that is never cut short: each
// join either fits whole or leaves the path as it was and says so, and a
// path that did not fit stays marked, so a caller may check once after
// several joins. For the run's own paths, joined from a folder and the
// names below it.
class bounded_path {
 public:
  bounded_path() = default;
  // The path `text`, marked as not fitting when it does not.
  explicit bounded_path(const wchar_t* text) { static_cast<void>(append(text)); }

  // Appends `text`; false, with the path as it was, when it does not fit.
  [[nodiscard]] bool append(const wchar_t* text) {
    fits_ = fits_ && append_bounded(units_, length_, text, text_length(text), path_capacity);
    return fits_;
  }
  // Appends "\" and `name`, a level below.
  [[nodiscard]] bool join(const wchar_t* name) { return append(L"\\") && append(name); }

  // Whether every append so far fitted.
  bool fits() const { return fits_; }
  const wchar_t* text() const { return units_; }
  wchar_t* buffer() { return units_; }
  size_t length() const { return length_; }

 private:
  static size_t text_length(const wchar_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
      ++length;
    }
    return length;
  }

  wchar_t units_[path_capacity] = {};
  size_t length_ = 0;
  bool fits_ = true;
};
