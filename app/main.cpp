// The window arrives with its issue; until then the program only proves that the tree links.
int main() { return 0; }
