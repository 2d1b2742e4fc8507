// Placeholder entry so the build graph exists; replaced by the command-line host.
int main() { return 2; }
