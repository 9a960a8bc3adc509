const int M = 4000;
const int N = M * 2000;
void main() { float a[N]; gl_FragColor = vec4(a[7]); }
