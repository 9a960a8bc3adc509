  #  version 300 es
precision	highp   int ;precision lowp sampler2D;
attribute vec4 aPosition;
void main(){gl_Position=aPosition;}
