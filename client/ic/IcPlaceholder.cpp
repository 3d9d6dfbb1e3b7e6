// Placeholder until this library has sources of its own.
namespace { [[maybe_unused]] int IcPlaceholderAnchor = 0; }
