#define N 40
#define SQ(x) ((x) * (x))
struct S { float a[N]; vec4 b[2]; };
uniform S s[3], t;
uniform float u[SQ(4)];
void main() { float w[3] = float[3](1.0, 2.0, 3.0), v[N / 2]; gl_FragColor = vec4(s[1].a[2] + w[1] + v[0]); }
