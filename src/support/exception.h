#pragma once
// The program's one general error type. It carries the message text shown to the
// user (UTF-8). Header-only and free of Qt so that the matrix layer can raise it too.

#include <concepts>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // Accepts QString (or anything else with toStdString()) without this header
    // depending on Qt.
    template <typename Text>
    requires requires(const Text& t) {
        { t.toStdString() } -> std::convertible_to<std::string>;
    }
    explicit Exception(const Text& text) : std::runtime_error(text.toStdString()) {}
};

// The connection to the database server is gone: the server restarted, crashed, closed an idle
// connection, or did not answer within the read timeout. Raised by the SQL layer; those above
// it tell a lost connection from other failures by this type alone.
class EConnectionLost : public Exception {
public:
    using Exception::Exception;
};
