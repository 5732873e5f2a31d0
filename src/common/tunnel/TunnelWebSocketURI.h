// TunnelWebSocketURI.h
//
// The path of a tunnel WebSocket, which tells the server which client a tunnel belongs to, its
// type, its id and its two ports:
//
//     /ws/tunnel/<clientID>/<tunnelType>/<tunnelId>/<serverPort>/<clientPort>
//
// generateTunnelWebSocketURI writes it (the server connection puts its path prefix in front);
// parseTunnelWebSocketURI reads one back, checking every segment strictly with
// checkUserURLInput. The reader takes untrusted text and is meant to be fed any bytes.
//
// Log lines (error level, component VH) name lengths and positions only, never the input.

#ifndef WEK_TUNNELWEBSOCKETURI_H
#define WEK_TUNNELWEBSOCKETURI_H

#include <string>

namespace wek {

// "/ws/tunnel/" + clientID + "/" + type + "/" + tunnelId + "/" + serverPort + "/" + clientPort,
// numbers in decimal (a leading "-" when negative). The two texts are neither checked nor
// escaped: a tunnel id holding "/" yields more segments. Never fails.
std::string generateTunnelWebSocketURI(const std::string& clientID, int tunnelType,
                                       const std::string& tunnelId, int serverPort, int clientPort);

// True when `input` is acceptable as one path segment: at most maxLength bytes (an empty input
// passes), each an ASCII letter, digit, "_" or "-". Otherwise logs why at error level
// ("Rejecting potentially corrupted input, ...") and returns false.
bool checkUserURLInput(const std::string& input, int maxLength);

// Reads a tunnel path. Drops the first character, splits the rest at "/" (runs of "/" count as
// one, no empty segments), then takes seven segments in order: two tags (checked for their form
// only, at most 3 and 7 bytes), clientID (32), tunnelType (4), tunnelId (8), serverPort (6) and
// clientPort (6). True when all seven were read; false when a segment is missing (silently) or
// fails its check (with the segment's error line). Outputs stored before a failure keep their
// new values; later ones are left as they were. Segments after the seventh are not examined.
// Throws Poco::SyntaxException when a number segment is made of allowed characters but is not
// a decimal integer (a lone "-", letters).
bool parseTunnelWebSocketURI(const std::string& uri, std::string& clientID, int& tunnelType,
                             std::string& tunnelId, int& serverPort, int& clientPort);

// The tunnels' configuration hook, called once at start-up: they have no settings of their own,
// so it does nothing.
void tunnelInitializeConfig();

}  // namespace wek

#endif  // WEK_TUNNELWEBSOCKETURI_H
