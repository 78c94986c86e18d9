// A block holding a closed spherical cavity (a part printed with a void inside).
difference() {
    cube([30, 30, 30]);
    translate([15, 15, 15]) sphere(r = 10, $fn = 36);
}
