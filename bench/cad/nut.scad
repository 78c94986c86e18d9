// A hexagon nut, chamfered top and bottom, bored through.
difference() {
    intersection() {
        cylinder(r = 9.2, h = 8, $fn = 6);
        union() {
            cylinder(r1 = 7.6, r2 = 11.6, h = 4, $fn = 96);
            translate([0, 0, 4]) cylinder(r1 = 11.6, r2 = 7.6, h = 4, $fn = 96);
        }
    }
    translate([0, 0, -1]) cylinder(r = 4.2, h = 10, $fn = 48);
}
