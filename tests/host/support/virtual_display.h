#pragma once
#include <sys/types.h>

#include <string>

// An X server on a display no one uses, for as long as the object lives:
// for the tests of what a packed program shows, each on a display of its
// own. name() is empty when no server could be started.
class virtual_display {
 public:
  virtual_display();
  ~virtual_display();
  virtual_display(const virtual_display&) = delete;
  virtual_display& operator=(const virtual_display&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
};
