int main() { return 70; }
