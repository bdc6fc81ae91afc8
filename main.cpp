// Entry point and the action `generate`; filled in by the command-line work.
int main() { return 0; }
