// A thin-walled cup with a lip.
difference() {
    union() {
        cylinder(r1 = 18, r2 = 22, h = 45, $fn = 160);
        translate([0, 0, 44]) cylinder(r = 22.6, h = 1.5, $fn = 160);
    }
    translate([0, 0, 1.5]) cylinder(r1 = 17.2, r2 = 21.2, h = 45, $fn = 160);
}
