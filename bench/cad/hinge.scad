// A hinge printed in place, its pin upright: leaf A carries the pin and the outer and middle
// knuckles, leaf B two knuckles turning on the pin with 0.3 mm all round.
r = 3;
pin = 1.5;
gap = 0.3;
h = 15;
a = [[0, 3], [6, 9], [12, 15]];
b = [[3 + gap, 6 - gap], [9 + gap, 12 - gap]];
union() {
    // leaf A and its knuckles on the pin
    translate([r + gap, -0.8, 0]) cube([16, 1.6, h]);
    cylinder(r = pin, h = h, $fn = 32);
    for (k = a) {
        translate([0, 0, k[0]]) cylinder(r = r, h = k[1] - k[0], $fn = 32);
        translate([r - 0.5, -0.8, k[0]]) cube([gap + 1, 1.6, k[1] - k[0]]);
    }
}
difference() {
    union() {
        translate([-r - gap - 16, -0.8, 0]) cube([16, 1.6, h]);
        for (k = b) {
            translate([0, 0, k[0]]) cylinder(r = r, h = k[1] - k[0], $fn = 32);
            translate([-r - gap - 0.5, -0.8, k[0]]) cube([gap + 1, 1.6, k[1] - k[0]]);
        }
    }
    translate([0, 0, -1]) cylinder(r = pin + gap, h = h + 2, $fn = 32);
}
