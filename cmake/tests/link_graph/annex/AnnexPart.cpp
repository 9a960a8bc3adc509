int annex() { return 4; }
