#pragma once

// The digests of the Tor bundle shipped with this build, generated from the tor/ folder when the program is built.

/// One expected file of the bundle: its path relative to the bundle folder ("/" separators), the SHA-256 of its
/// bytes as 64 lower-case hexadecimal characters, and its size in bytes, so that a file of another size is refused
/// before it is read.
struct TorManifestEntry {
    const char* path;
    const char* digest;
    long long size;
};

/// Ordered by the byte values of the paths and ended by an entry whose path is null. Always holds "tor": built
/// without a bundle, its digest is empty and its size -1, so every check fails rather than passes.
extern const TorManifestEntry kTorManifest[];
/// Three lines, each ended by a line feed: the packages and versions the bundle was made from, the SHA-256 of the
/// packages, and the fingerprint of the archive key whose signature was checked. Empty when built without a bundle.
extern const char kTorBundleInfo[];
