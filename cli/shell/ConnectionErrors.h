#pragma once

#include <stdexcept>
#include <string>

// Failures to connect to or disconnect from a kit. Each message is the
// complete text shown to the user and ends with its own newline.
namespace varnel::dk {

// Every failure to connect; never thrown itself.
class AbstractDkConnectionError : public std::runtime_error {
protected:
    explicit AbstractDkConnectionError(const std::string& body);
};

// The link to the kit described by `infos` (a port, "address:port" or a
// connection description) cannot be opened.
class DkConnectionError : public AbstractDkConnectionError {
public:
    explicit DkConnectionError(const std::string& infos);
};

class DkAlreadyConnectedError : public AbstractDkConnectionError {
public:
    DkAlreadyConnectedError(const std::string& name, const std::string& infos);
};

class NoDkFoundError : public AbstractDkConnectionError {
public:
    NoDkFoundError();
};

// Every failure to disconnect; never thrown itself.
class AbstractDkDisconnectionError : public std::runtime_error {
protected:
    explicit AbstractDkDisconnectionError(const std::string& body);
};

class DkDisconnectionError : public AbstractDkDisconnectionError {
public:
    explicit DkDisconnectionError(const std::string& infos);
};

class DkAlreadyDisconnectedError : public AbstractDkDisconnectionError {
public:
    explicit DkAlreadyDisconnectedError(const std::string& infos);
};

class NoDkToDisconnectError : public AbstractDkDisconnectionError {
public:
    NoDkToDisconnectError();
};

}  // namespace varnel::dk
