// Errors that a handler may raise. The window layer reports any exception
// that leaves a handler in a message box and goes on running.
#pragma once

#include <QString>
#include <stdexcept>

namespace fw {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A hosted control refused a property access.
class DispatchError : public Error {
public:
    using Error::Error;
};

// A refusal that repeats one already reported, with nothing accepted in
// between: reported when the user's action raised it, silent from a timer
// tick, so that a periodic action shows its failure once.
class RepeatedError : public DispatchError {
public:
    using DispatchError::DispatchError;
};

// A file could not be created, written or closed.
class FileError : public Error {
public:
    using Error::Error;
};

} // namespace fw
