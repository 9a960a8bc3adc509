const int N = 4000 * 2000;
void main() { float a[N]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }
