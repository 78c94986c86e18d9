// A block chamfered on every edge, with a pocket in its top and a counterbored hole.
c = 3;
difference() {
    hull() {
        translate([c, c, 0]) cube([50 - 2 * c, 30 - 2 * c, 20]);
        translate([0, c, c]) cube([50, 30 - 2 * c, 20 - 2 * c]);
        translate([c, 0, c]) cube([50 - 2 * c, 30, 20 - 2 * c]);
    }
    translate([8, 7, 8]) cube([24, 16, 13]);
    translate([41, 15, -1]) cylinder(r = 3, h = 22, $fn = 40);
    translate([41, 15, 15]) cylinder(r = 5, h = 6, $fn = 40);
}
