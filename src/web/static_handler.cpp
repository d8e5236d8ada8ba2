// Placeholder until the static file handler lands.
