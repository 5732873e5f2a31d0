// PageProbes.h
//
// Blocking page downloads and the probes built on them: is an address reachable, is it a page of
// this product's server (its identity comment), is it a Leostream connection broker (its alive
// probe). Plain HTTP or HTTPS, at most three redirects, gzip bodies, 12 s per blocking step.
//
// Thread: the thread of start-up and the Qt event loop, which the download blocks.
// HTTPS: the probes share one TLS context (created on first use, kept for the process) and the
// process's invalid-certificate handler; a certificate that fails its checks is taken only while
// certificate errors are ignored (the session flag or "Client.IgnoreCertificateError").
// Bodies are bounded (kMaxPageBodyBytes, after decompression); a larger one fails the download.
// Logging: URLs only as cleanedURLString gives them.

#ifndef WEK_PAGEPROBES_H
#define WEK_PAGEPROBES_H

#include <QString>
#include <cstddef>
#include <string>

// The largest body a download keeps: far above any sign-in or broker page, small enough that a
// hostile or compressed reply cannot exhaust memory.
constexpr std::size_t kMaxPageBodyBytes = 4 * 1024 * 1024;

// Downloads the page at `url` and appends its body to `content`. True when a body was read (2xx,
// 403 and 500, and a final redirect response); false on a refused address, a connection, TLS or
// time-out error, another status or an oversized body, with `content` unchanged.
bool urlDownload(std::string url, std::string& content);
// urlDownload under the name the probes use.
bool urlAccessible(std::string url, std::string& content);

// With an empty `content`, downloads `url` into it first (false when that fails); then whether
// `content` holds the server's identity comment. A non-empty `content` is tested as it is.
bool isServerURL(std::string url, std::string& content);
// Whether `text` holds the server's identity comment (exact); no download.
bool isServerURL(QString& text);

// The broker alive probe: "/index.pl?action=is_alive" on the host of `url` at the scheme's default
// port. Its reply is appended to `content`; only the reply is searched: "CB_IS_OKAY" answers true,
// a reply naming Leostream answers true with a warning, anything else false.
bool isBrokerURL(std::string url, std::string& content);
// Always false.
bool isBrokerURL(QString& text);

// Installs the invalid-certificate handler and creates the probes' TLS context once; true when the
// context exists afterwards.
bool initSSLSession();

#endif  // WEK_PAGEPROBES_H
