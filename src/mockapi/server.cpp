// Placeholder until the mock API server lands.
