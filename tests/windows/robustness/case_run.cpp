#include "tests/windows/robustness/case_run.h"

#include <windows.h>

#include <algorithm>

#include "tests/windows/support/launcher_fixture.h"

namespace {

constexpr DWORD runtime_abort = 3;

bool starts_with(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool one_line(const std::string& text) {
  return text.find('\n') == text.size() - 1;
}

outcome launcher_failure(const process_result& result, const std::wstring& temp) {
  if (result.error.empty()) {
    if (result.output == header_failure) return outcome::header_failure;
    if (result.output == memory_failure) return outcome::memory_failure;
    if (result.output == decode_failure) return outcome::decode_failure;
    if (result.output.empty()) return outcome::text_buffer_full;
    return outcome::unexpected;
  }
  if (!result.output.empty()) {
    return outcome::unexpected;
  }
  const std::string& error = result.error;
  // A path in the target directory, which is the one directory in temp.
  if (starts_with(error, open_failure + as_message_text(temp) + "\\onefile_") &&
      ends_with(error, "' for writing.\r\n") && one_line(error)) {
    return outcome::open_failure;
  }
  // The system's text ends in its own line break, so the parenthesis opens
  // the next line.
  if (starts_with(error, unpack_failure) && ends_with(error, system_failure_end)) {
    return outcome::unpack_failure;
  }
  if (starts_with(error, launch_failure) && ends_with(error, system_failure_end)) {
    return outcome::launch_failure;
  }
  return outcome::unexpected;
}

outcome classify(const process_result& result, const std::wstring& temp) {
  if (result.exit_code == launcher_failed) {
    return launcher_failure(result, temp);
  }
  if (result.exit_code == runtime_abort && starts_with(result.error, spec_failure)) {
    return outcome::spec_abort;
  }
  if (result.exit_code == child_exit_code) {
    return result.output.empty() && result.error.empty() ? outcome::normal_run : outcome::unexpected;
  }
  // Exception statuses: 0xC... errors (access violation, stack overflow,
  // heap corruption, fail-fast) and 0x8... warnings (breakpoint).
  return result.exit_code >= 0x80000000u ? outcome::crash : outcome::unexpected;
}

std::string joined(const std::vector<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) {
    text += (text.empty() ? "" : ", ") + as_message_text(name);
  }
  return text.empty() ? "nothing" : text;
}

// What the run left in the sandbox: only the target directory may be new,
// and it only where the launcher's end leaves it.
void judge_what_was_left(const launcher_run& run, case_report& report) {
  const std::vector<std::wstring> top = directory_names(run.scratch.path());
  const std::vector<std::wstring> work = directory_names(run.options.current_directory);
  const std::vector<std::wstring> outside = directory_names(run.scratch / L"outside");
  const std::vector<std::wstring> temp = directory_names(run.temp);
  const std::vector<std::wstring> expected_top = {L"launcher.exe", L"outside", L"temp", L"work"};
  const size_t targets = static_cast<size_t>(std::count_if(
      temp.begin(), temp.end(), [](const std::wstring& name) { return name.rfind(L"onefile_", 0) == 0; }));
  report.escaped = top != expected_top || !work.empty() || !outside.empty() || targets != temp.size();
  const bool must_leave_nothing = report.made.leaves_nothing || report.ended == outcome::header_failure ||
                                  report.ended == outcome::memory_failure || report.ended == outcome::normal_run;
  report.left_over = targets > (must_leave_nothing ? 0u : 1u);
  if (report.escaped || report.left_over) {
    report.details += "; sandbox holds " + joined(top) + "; work holds " + joined(work) + "; outside holds " +
                      joined(outside) + "; temp holds " + joined(temp);
  }
}

// One run of the case; `wine_refused_start` tells whether Wine failed to
// start the launcher's child (see is_wine_start_failure).
case_report run_once(mutation kind, std::uint64_t seed, bool& wine_refused_start) {
  // The hostile names need the sandbox's path, so the launcher gets the
  // case's attached data only once the sandbox stands.
  launcher_run run;
  case_report report;
  report.made = make_broken_case(kind, seed, run.scratch.make_directory(L"outside"));
  make_launcher(run.launcher, report.made.resource);

  process_result result;
  {
    process started(run.options_for(child_arguments()));
    if (!started.wait_for(case_time_limit_ms)) {
      TerminateProcess(started.handle(), 1);
      report.ended = outcome::hang;
    }
    result = started.wait();
  }
  if (report.ended != outcome::hang) {
    report.ended = classify(result, run.temp);
  }
  report.details = "status " + std::to_string(result.exit_code) + ", output \"" + result.output + "\", error \"" +
                   result.error + "\"";
  // A hung or crashed launcher's child may still hold files; it has ended
  // by now, as the wait saw the pipes close.
  judge_what_was_left(run, report);
  wine_refused_start = is_wine_start_failure(result);
  return report;
}

}  // namespace

case_report run_broken_case(mutation kind, std::uint64_t seed) {
  bool wine_refused_start = false;
  case_report report = run_once(kind, seed, wine_refused_start);
  // Where the case must run the child, Wine's now-and-then failure to start
  // one is Wine's fault, not the case's: the case runs again.
  for (int attempt = 0; attempt < 2 && wine_refused_start && report.made.expected.contains(outcome::normal_run);
       ++attempt) {
    report = run_once(kind, seed, wine_refused_start);
  }
  return report;
}
