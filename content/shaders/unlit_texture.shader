// A texture shown as it is, tinted by _Color: the scope lens showing the scope camera's picture.
#shader Unlit/Texture
#vertex
uniform mat4 _MatrixMVP;
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() {
  v_uv = a_uv;
  gl_Position = _MatrixMVP * vec4(a_position, 1.0);
}
#fragment
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 v_uv;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * _Color; }
#pass Unlit
