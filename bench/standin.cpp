// Exits at once with status 0, whatever its arguments: a stand-in whose own
// cost is a bare process start.
int main() { return 0; }
