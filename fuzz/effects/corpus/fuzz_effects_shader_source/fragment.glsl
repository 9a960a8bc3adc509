#version 100
precision mediump float;
uniform sampler2D uTexture0;
varying highp vec2 vTexCoord;
void main() { gl_FragColor = texture2D(uTexture0, vTexCoord); }
