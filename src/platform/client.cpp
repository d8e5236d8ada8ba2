// Placeholder until the platform client lands.
