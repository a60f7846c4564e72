// What starting and ending a Windows program costs under Wine, with no work
// between: the floor beneath every run.
int main() { return 0; }
