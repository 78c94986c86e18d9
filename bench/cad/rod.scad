// A threaded rod: an off-centre circle twisted along its height, a single start of 2.5 mm pitch.
height = 16;
pitch = 2.5;
linear_extrude(height = height, twist = -360 * height / pitch, slices = 96)
    translate([0.4, 0]) circle(r = 4, $fn = 16);
