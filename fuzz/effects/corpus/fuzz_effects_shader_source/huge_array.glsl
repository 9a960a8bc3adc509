const int N = 4000;
#define M 2000
void main() { float a[N * M]; float b[16][16]; a[7] = b[1][2]; gl_FragColor = vec4(a[7]); }
