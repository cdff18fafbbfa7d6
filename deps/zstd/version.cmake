# The Debian source package of zstd that the Windows build compiles, and the
# digests of its files, so that every build uses the very same sources.
set(FELDRO_ZSTD_DEBIAN_VERSION "1.5.4+dfsg2-5")
set(FELDRO_ZSTD_DEBIAN_PACKAGE "libzstd")
set(FELDRO_ZSTD_DSC_SHA256 "8f602f92b575aa8b5e979196fb6ee82d78f233521dc9636526d3ecba1f63c1b1")
