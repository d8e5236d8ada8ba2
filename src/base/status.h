// Error values shared by every subsystem.
//
// A Status is either OK, an error with a message and an optional wrapped
// cause (an error may carry a code that callers branch on: not found,
// permission denied, resource exhausted, busy), or an exit request: "the
// message has already been printed, end the process with this code". Only
// the command framework (cli::Run) turns a Status into streams and an exit
// code; everything else returns it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tevra {

class Status {
 public:
  Status() = default;  // OK

  static Status OK() { return Status(); }
  static Status Error(std::string message) {
    Status s;
    s.kind_ = Kind::kError;
    s.message_ = std::move(message);
    return s;
  }
  // An error that says the thing asked for does not exist (a missing file).
  static Status NotFound(std::string message) {
    Status s = Error(std::move(message));
    s.kind_ = Kind::kNotFound;
    return s;
  }
  // An error that says the system refused access (no permission).
  static Status PermissionDenied(std::string message) {
    Status s = Error(std::move(message));
    s.kind_ = Kind::kPermissionDenied;
    return s;
  }
  // An error that says the system ran out of a resource for the moment
  // (descriptors, memory): the same call may succeed once some is freed.
  static Status ResourceExhausted(std::string message) {
    Status s = Error(std::move(message));
    s.kind_ = Kind::kResourceExhausted;
    return s;
  }
  // An error that says a limit shared with other work is reached for now:
  // the same request may succeed later.
  static Status Busy(std::string message) {
    Status s = Error(std::move(message));
    s.kind_ = Kind::kBusy;
    return s;
  }
  // "prefix: <cause's message>", keeping the cause reachable through cause()
  // and its not-found code (a wrapped not-found error is still not-found;
  // other codes belong to the cause alone).
  static Status Wrap(std::string_view prefix, Status cause) {
    Status s;
    s.kind_ = cause.kind_ == Kind::kNotFound ? Kind::kNotFound : Kind::kError;
    s.message_ = std::string(prefix) + ": " + cause.message_;
    s.cause_ = std::make_shared<Status>(std::move(cause));
    return s;
  }
  // The command has printed what the user needs to see; end with `code`.
  static Status Exit(int code) {
    Status s;
    s.kind_ = Kind::kExit;
    s.exit_code_ = code;
    return s;
  }

  bool ok() const { return kind_ == Kind::kOk; }
  bool is_exit() const { return kind_ == Kind::kExit; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsPermissionDenied() const { return kind_ == Kind::kPermissionDenied; }
  bool IsResourceExhausted() const { return kind_ == Kind::kResourceExhausted; }
  bool IsBusy() const { return kind_ == Kind::kBusy; }
  int exit_code() const { return exit_code_; }
  const std::string& message() const { return message_; }
  // The wrapped cause, or nullptr.
  const Status* cause() const { return cause_.get(); }

 private:
  enum class Kind { kOk, kError, kNotFound, kPermissionDenied, kResourceExhausted, kBusy, kExit };
  Kind kind_ = Kind::kOk;
  int exit_code_ = 0;
  std::string message_;
  std::shared_ptr<const Status> cause_;
};

// A value or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}       // NOLINT: implicit by design
  Result(Status error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Status& status() const {
    static const Status kOk;
    return ok() ? kOk : std::get<Status>(v_);
  }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Status> v_;
};

// Status from an errno value: "<what>: <strerror(err)>", with the first
// letter of the reason in lower case so it reads on after the prefix, with
// the code callers branch on: ENOENT gives not-found, EACCES and EPERM
// permission-denied, EMFILE and ENFILE (out of descriptors)
// resource-exhausted.
Status ErrnoStatus(std::string_view what, int err);

}  // namespace tevra
