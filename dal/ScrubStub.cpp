#include "internal/Config.h"

// Placeholder until the configuration's parser lands.
std::string qdal::ScrubSecrets(std::string text, std::string const&) { return text; }
