#pragma once
// Where the metrics are served: the value of --metrics-listen as an address to bind to.
#include <QString>

#include <optional>

#include <netinet/in.h>

struct TListenAddress {
    sockaddr_storage Address{};
    QString Text; // as a URL writes it: 127.0.0.1:9437, [::1]:9437
};

// An address as a URL writes it: 127.0.0.1:9437, [::1]:9437.
QString ListenAddressText(const sockaddr_storage &address);

// "ADDRESS:PORT", "[IPV6]:PORT", ":PORT" or "PORT". Without an address it is loopback only
// (127.0.0.1); any other address, 0.0.0.0 and [::] included, must be written out. Addresses are
// literal: no name is looked up. Port 0 lets the kernel choose. Nothing when the text is none of
// these; error then says why.
std::optional<TListenAddress> ParseListenAddress(const QString &text, QString &error);
