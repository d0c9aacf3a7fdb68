// ORVO's built-in picture sharpener: a small unsharp mask on the brightness
// (luma) plane, so colours are left alone. Each pixel moves away from the
// average of its four neighbours; the change is capped so that hard edges get
// no bright or dark halos. It is a plain sharpening filter, not an upscaler.

//!HOOK LUMA
//!BIND HOOKED
//!DESC ORVO sharpen (luma)

#define STRENGTH 0.5
#define LIMIT 0.08

vec4 hook()
{
    vec4 centre = HOOKED_texOff(vec2(0.0, 0.0));
    float n = HOOKED_texOff(vec2(0.0, -1.0)).x;
    float s = HOOKED_texOff(vec2(0.0, 1.0)).x;
    float w = HOOKED_texOff(vec2(-1.0, 0.0)).x;
    float e = HOOKED_texOff(vec2(1.0, 0.0)).x;
    float average = 0.25 * (n + s + w + e);
    float change = clamp(STRENGTH * (centre.x - average), -LIMIT, LIMIT);
    centre.x = clamp(centre.x + change, 0.0, 1.0);
    return centre;
}
